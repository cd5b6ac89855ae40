// The random seed, power-of-two sizes and products that saturate.
#pragma once

#include <cstddef>

// Seeds the C library's generator from the time of day and the process id.
void ofSeedRandom();

// The smallest power of two not below n; 1 for n up to 1. No int power of two is
// above 2^30, so larger inputs give 2^30, which a caller sees as too small for them.
int ofNextPow2(int n);

// a × b × c, or SIZE_MAX when that does not fit in a size_t.
size_t ofSaturatingProduct(size_t a, size_t b, size_t c = 1);

// a + b, or SIZE_MAX when that does not fit in a size_t.
size_t ofSaturatingSum(size_t a, size_t b);
