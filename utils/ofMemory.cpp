#include "ofMemory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

size_t ofSaturatingProduct(size_t a, size_t b, size_t c) {
  size_t ab = 0, abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return SIZE_MAX;
  return abc;
}

static size_t pageSize() {
  return size_t(sysconf(_SC_PAGESIZE));
}

// A file of the running system, under `root` ("/" on the system itself).
static std::string underRoot(const std::string& root, const char* path) {
  return root + (root.empty() || root.back() != '/' ? "/" : "") + path;
}

// MemAvailable from proc/meminfo; physical memory when the kernel does not say.
static size_t systemAvailable(const std::string& root) {
  if (FILE* meminfo = fopen(underRoot(root, "proc/meminfo").c_str(), "r")) {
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

// A control group's limit and use, read from two files in its folder. A v1 group without a
// limit reads as a number near 2^63; v2 says "max".
static size_t groupLeft(const std::string& folder, const char* limitFile, const char* usageFile) {
  std::ifstream limitText(folder + "/" + limitFile), usageText(folder + "/" + usageFile);
  unsigned long long limit = 0, usage = 0;
  if (!(limitText >> limit) || !(usageText >> usage) || limit >= (1ULL << 62)) return SIZE_MAX;
  return limit > usage ? size_t(limit - usage) : 0;
}

// The least left over a group and each group above it, up to the hierarchy's root.
static size_t hierarchyLeft(const std::string& mount, std::string group, const char* limitFile,
                            const char* usageFile) {
  size_t left = SIZE_MAX;
  for (;;) {
    left = std::min(left, groupLeft(mount + group, limitFile, usageFile));
    const size_t slash = group.find_last_of('/');
    if (group.empty() || slash == std::string::npos) return left;
    group.erase(slash);
  }
}

size_t ofCgroupMemoryLeft(const std::string& root) {
  const std::string cgroupRoot = underRoot(root, "sys/fs/cgroup");
  std::ifstream groups(underRoot(root, "proc/self/cgroup"));
  size_t left = SIZE_MAX;
  // Each line: hierarchy id, controllers, the group's path from the hierarchy's root.
  for (std::string line; std::getline(groups, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1), group = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      // cgroup v2: mounted at /sys/fs/cgroup, or at /sys/fs/cgroup/unified beside v1 hierarchies.
      for (const char* mount : {"", "/unified"})
        left = std::min(left, hierarchyLeft(cgroupRoot + mount, group, "memory.max", "memory.current"));
    } else {
      std::istringstream names(controllers);
      for (std::string name; std::getline(names, name, ',');)
        if (name == "memory")
          left = std::min(left, hierarchyLeft(cgroupRoot + "/memory", group, "memory.limit_in_bytes",
                                              "memory.usage_in_bytes"));
    }
  }
  return left;
}

size_t ofAvailableMemory(const std::string& root) {
  // proc/self/statm, in pages: the address space, resident, shared, text, libraries, data and stack.
  unsigned long long addressSpace = 0, resident = 0, data = 0;
  if (FILE* statm = fopen(underRoot(root, "proc/self/statm").c_str(), "r")) {
    unsigned long long shared, text, library;
    if (fscanf(statm, "%llu %llu %llu %llu %llu %llu", &addressSpace, &resident, &shared, &text, &library, &data) !=
        6)
      addressSpace = resident = data = 0;
    fclose(statm);
  }
  const size_t page = pageSize();
  // The kernel does not enforce the resident-set limit; it is honoured here all the same,
  // as the one limit that speaks of physical memory.
  return std::min({systemAvailable(root), ofCgroupMemoryLeft(root), leftUnder(RLIMIT_AS, ofSaturatingProduct(size_t(addressSpace), page)),
                   leftUnder(RLIMIT_DATA, ofSaturatingProduct(size_t(data), page)),
                   leftUnder(RLIMIT_RSS, ofSaturatingProduct(size_t(resident), page))});
}

// Read with plain calls into a buffer on the stack: the heap's reservation is made around
// this read, and a block a stream allocated would sit above the reservation for good.
static size_t readHugePageBytes(const char* path) {
  char text[32] = {};
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  const ssize_t length = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
  if (fd >= 0) close(fd);
  const unsigned long long bytes = length > 0 ? strtoull(text, nullptr, 10) : 0;
  const bool powerOfTwo = bytes >= pageSize() && (bytes & (bytes - 1)) == 0;
  return powerOfTwo ? size_t(bytes) : size_t(2) << 20;
}

size_t ofHugePageBytes(const std::string& root) {
  static const char file[] = "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size";
  if (root != "/") return readHugePageBytes(underRoot(root, file + 1).c_str());
  static const size_t machines = readHugePageBytes(file);
  return machines;
}

ofAddressRange ofWholeHugePages(uintptr_t begin, uintptr_t end, size_t hugePage) {
  const uintptr_t mask = uintptr_t(hugePage) - 1;
  ofAddressRange whole;
  whole.begin = begin > UINTPTR_MAX - mask ? UINTPTR_MAX : (begin + mask) & ~mask;
  whole.end = end & ~mask;
  return whole;
}

ofAddressRange ofFreeTopToRelease(uintptr_t heapEnd, size_t topFree, size_t hugePage) {
  // The free top's chunk header: its size and the one before it.
  const uintptr_t header = 4 * sizeof(size_t);
  ofAddressRange release = ofWholeHugePages(heapEnd - topFree + header, heapEnd, hugePage);
  release.end = heapEnd;
  return release;
}

void ofPreferHugePages(void* block, size_t bytes) {
  const ofAddressRange whole = ofWholeHugePages(uintptr_t(block), uintptr_t(block) + bytes, ofHugePageBytes());
  if (!whole.empty()) madvise(reinterpret_cast<void*>(whole.begin), whole.end - whole.begin, MADV_HUGEPAGE);
}

void ofReserveHugePageHeap(size_t bytes) {
  // The heap grows over the reservation at once, untouched, and the whole of it is marked
  // for huge pages; freed, it stays the heap's top for the blocks to come.
  if (void* block = malloc(bytes)) {
    ofPreferHugePages(block, bytes);
    free(block);
  }
}

void ofPreparePictureMemory() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  // Blocks up to the reservation's size come from the heap, and the heap keeps what is
  // freed at its top: a decoder bitmap freed after one load holds the next.
  mallopt(M_MMAP_THRESHOLD, int(OF_PICTURE_HEAP_BYTES + (size_t(1) << 20)));
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  ofReserveHugePageHeap(OF_PICTURE_HEAP_BYTES);
  // Out of core dumps from the start, before the first load's release.
  ofReleaseFreedMemory();
}

void ofReleaseFreedMemory() {
  // Free blocks inside the heap: their whole pages go back, the heap stays as it is.
  malloc_trim(SIZE_MAX / 2);
  // The free top of the heap likewise, past its header, without shrinking the heap:
  // shrunk, it would lose its huge-page marking. From the first whole huge page on: a huge
  // page given back in part is split, and the huge page around it would then be had again
  // a small page and a fault at a time (some 4 ms here each time a picture's buffer lands there).
  const uintptr_t heapEnd = uintptr_t(sbrk(0));
  const struct mallinfo2 heap = mallinfo2();
  const ofAddressRange release = ofFreeTopToRelease(heapEnd, heap.keepcost, ofHugePageBytes());
  const uintptr_t begin = release.begin;
  if (heap.keepcost > 0 && !release.empty()) madvise(reinterpret_cast<void*>(begin), heapEnd - begin, MADV_DONTNEED);
  // A core dump of the program holds the heap in use and leaves the free top out: kept for
  // the pictures to come, most of it never touched, it is up to a gigabyte of zeros that a
  // dump still writes (through a pipe to the system's core collector, over a minute on a
  // slow machine, while a kiosk's screen stays black). What is in use goes back in.
  const uintptr_t heapStart = (heapEnd - heap.arena) & ~(uintptr_t(pageSize()) - 1);
  const uintptr_t freeFrom = std::min(begin, heapEnd);
  if (freeFrom > heapStart) madvise(reinterpret_cast<void*>(heapStart), freeFrom - heapStart, MADV_DODUMP);
  if (heapEnd > freeFrom) madvise(reinterpret_cast<void*>(freeFrom), heapEnd - freeFrom, MADV_DONTDUMP);
}
