// Bounds on one confined decode, set in the child before it reads a byte.
#pragma once

#include <cstddef>

struct ofDecodeLimits {
  size_t memoryBytes = 0;  // what the child may take beyond what it starts with
  double seconds = 0;      // its deadline, in wall-clock and in processor time
};
