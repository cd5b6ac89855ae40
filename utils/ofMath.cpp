/*
 * Seeds rand and does integer size arithmetic that stops at a limit instead of overflowing.
 */
#include "ofMath.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

void ofSeedRandom() {
  timeval now;
  gettimeofday(&now, nullptr);
  // The process id gives processes started in the same microsecond different seeds.
  const uint64_t mixed = uint64_t(now.tv_sec) ^ uint64_t(now.tv_usec) ^ uint64_t(getpid());
  srand(unsigned(uint32_t(mixed)));
}

int ofNextPow2(int n) {
  const int largest = 1 << 30;
  if (n >= largest) return largest;
  int r = 1;
  while (r < n) r *= 2;
  return r;
}

size_t ofSaturatingProduct(size_t a, size_t b, size_t c) {
  size_t ab = 0, abc = 0;
  // Once a × b overflows the result is SIZE_MAX, even when c is 0.
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return SIZE_MAX;
  return abc;
}

size_t ofSaturatingSum(size_t a, size_t b) {
  return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}
