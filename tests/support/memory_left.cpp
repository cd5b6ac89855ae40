#include "memory_left.h"

#include "ofAvailableMemory.h"

MemoryLeft::MemoryLeft(size_t bytes, Measure measure) {
  getrlimit(RLIMIT_RSS, &original_);
  rlimit left = original_;
  left.rlim_cur = (measure == inAll ? 0 : ofReadProcessMemory().resident) + bytes;
  setrlimit(RLIMIT_RSS, &left);
}

MemoryLeft::~MemoryLeft() {
  setrlimit(RLIMIT_RSS, &original_);
}
