// Memory left to a test's loads, as a machine with little to spare would leave it: told to
// the check through the resident-set limit it honours. The kernel enforces none, so
// nothing else changes, and a program started meanwhile inherits it.
#pragma once

#include <sys/resource.h>

#include <cstddef>

// While it lives, this process and what it starts may take `bytes` more than this process
// holds now (beyondWhatIsHeld), or hold `bytes` in all (inAll: a program started
// meanwhile counts its own memory against them).
class MemoryLeft {
public:
  enum Measure { beyondWhatIsHeld, inAll };
  explicit MemoryLeft(size_t bytes, Measure measure = beyondWhatIsHeld);
  ~MemoryLeft();
  MemoryLeft(const MemoryLeft&) = delete;
  MemoryLeft& operator=(const MemoryLeft&) = delete;

private:
  rlimit original_ = {};
};
