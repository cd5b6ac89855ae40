#include "memory_left.h"

#include <unistd.h>

#include <fstream>

MemoryLeft::MemoryLeft(size_t bytes, Measure measure) {
  getrlimit(RLIMIT_RSS, &original_);
  size_t residentPages = 0, addressSpacePages = 0;
  std::ifstream("/proc/self/statm") >> addressSpacePages >> residentPages;
  rlimit left = original_;
  left.rlim_cur = (measure == inAll ? 0 : residentPages * size_t(sysconf(_SC_PAGESIZE))) + bytes;
  setrlimit(RLIMIT_RSS, &left);
}

MemoryLeft::~MemoryLeft() {
  setrlimit(RLIMIT_RSS, &original_);
}
