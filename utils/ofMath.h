// The random seed and power-of-two sizes.
#pragma once

// Seeds the C library's generator from the time of day and the process id.
void ofSeedRandom();

// The smallest power of two not below n; 1 for n up to 1. No int power of two is
// above 2^30, so larger inputs give 2^30, which a caller sees as too small for them.
int ofNextPow2(int n);
