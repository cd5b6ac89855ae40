#include "ofMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

size_t ofSaturatingProduct(size_t a, size_t b, size_t c) {
  size_t ab = 0, abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return SIZE_MAX;
  return abc;
}

static size_t pageSize() {
  return size_t(sysconf(_SC_PAGESIZE));
}

// MemAvailable from /proc/meminfo; physical memory when the kernel does not say.
static size_t systemAvailable() {
  if (FILE* meminfo = fopen("/proc/meminfo", "r")) {
    char line[128];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && fgets(line, sizeof line, meminfo) != nullptr)
      found = sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    fclose(meminfo);
    if (found) return ofSaturatingProduct(size_t(kib), 1024);
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  return pages > 0 ? ofSaturatingProduct(size_t(pages), pageSize()) : SIZE_MAX;
}

// What a resource limit leaves above what is in use now; SIZE_MAX when there is no limit.
static size_t leftUnder(int resource, size_t inUse) {
  rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const size_t cap = size_t(limit.rlim_cur);
  return cap > inUse ? cap - inUse : 0;
}

size_t ofAvailableMemory() {
  // /proc/self/statm, in pages: the address space, resident, shared, text, libraries, data and stack.
  unsigned long long addressSpace = 0, resident = 0, data = 0;
  if (FILE* statm = fopen("/proc/self/statm", "r")) {
    unsigned long long shared, text, library;
    if (fscanf(statm, "%llu %llu %llu %llu %llu %llu", &addressSpace, &resident, &shared, &text, &library, &data) !=
        6)
      addressSpace = resident = data = 0;
    fclose(statm);
  }
  const size_t page = pageSize();
  // The kernel does not enforce the resident-set limit; it is honoured here all the same,
  // as the one limit that speaks of physical memory.
  return std::min({systemAvailable(), leftUnder(RLIMIT_AS, ofSaturatingProduct(size_t(addressSpace), page)),
                   leftUnder(RLIMIT_DATA, ofSaturatingProduct(size_t(data), page)),
                   leftUnder(RLIMIT_RSS, ofSaturatingProduct(size_t(resident), page))});
}
