#include "ofPictureHeap.h"

#include "ofAvailableMemory.h"
#include "systemFiles.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

static size_t pageSize() {
  return size_t(sysconf(_SC_PAGESIZE));
}

// Read without allocating: the heap's reservation is made around this read, and a block a
// stream allocated would sit above the reservation for good.
static size_t readHugePageBytes(const char* path) {
  char text[32];
  const unsigned long long bytes = readSystemFile(path, text, sizeof text) ? strtoull(text, nullptr, 10) : 0;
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
  if (!whole.isEmpty()) madvise(reinterpret_cast<void*>(whole.begin), whole.end - whole.begin, MADV_HUGEPAGE);
}

// A zero written to each page of a block, which faults it in a page at a time.
static void writeEachPage(void* block, size_t bytes) {
  volatile char* const first = static_cast<char*>(block);
  for (size_t at = 0; at < bytes; at += pageSize()) first[at] = 0;
}

void ofFaultIn(void* block, size_t bytes) {
  if (bytes == 0) return;
#if defined(MADV_POPULATE_WRITE)
  // From the start of the block's first page: madvise takes whole pages, and rounds the
  // length up to them.
  const uintptr_t pageStart = uintptr_t(block) & ~(uintptr_t(pageSize()) - 1);
  const size_t span = uintptr_t(block) + bytes - pageStart;
  if (madvise(reinterpret_cast<void*>(pageStart), span, MADV_POPULATE_WRITE) == 0) return;
#endif
  writeEachPage(block, bytes);
}

// Grows the heap over a reservation at once and marks the whole of it for huge pages,
// faulted in when asked, else untouched; freed, it stays the heap's top for the blocks to
// come.
static void reserveHugePageHeap(size_t bytes, bool faultedIn = false) {
  if (void* block = malloc(bytes)) {
    ofPreferHugePages(block, bytes);
    // A page at a time, not in one call: a waiting child makes its memory ready while the
    // program goes on, and back-to-back loads measured some 3 ms slower at 1.2 megapixels
    // with the one call (bench/confinement), where the program's own buffer gains by it.
    if (faultedIn) writeEachPage(block, bytes);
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
  reserveHugePageHeap(OF_PICTURE_HEAP_BYTES);
  // Out of core dumps from the start, before the first load's release.
  ofReleaseFreedMemory();
}

size_t ofPrepareChildPictureHeap() {
  malloc_trim(0);
  return ofReadProcessMemory().addressSpace;
}

size_t ofReadyBytesWithin(size_t wanted, size_t stillToTake, size_t available) {
  const size_t left = available > stillToTake ? available - stillToTake : 0;
  return std::min(wanted, left / 2);
}

void ofMakeChildPictureHeapReady(size_t readyBytes) {
  if (readyBytes > 0) reserveHugePageHeap(std::min(readyBytes, OF_PICTURE_HEAP_BYTES), true);
}

void ofFitChildPictureHeap(size_t memoryBytes) {
  // The decode's memory, within the limit, taken as the program takes its own: from a heap
  // top marked for huge pages (a page fault costs per page, and a decoder touches its
  // bitmap whole).
  const size_t hugePage = ofHugePageBytes();
  const size_t reservation = memoryBytes > 2 * hugePage ? std::min(memoryBytes - hugePage, OF_PICTURE_HEAP_BYTES) : 0;
  if (mallinfo2().keepcost < reservation)
    reserveHugePageHeap(reservation);
  else
    malloc_trim(reservation);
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
  if (heap.keepcost > 0 && !release.isEmpty()) madvise(reinterpret_cast<void*>(begin), heapEnd - begin, MADV_DONTNEED);
  // A core dump of the program holds the heap in use and leaves the free top out: kept for
  // the pictures to come, most of it never touched, it is up to a gigabyte of zeros that a
  // dump still writes (through a pipe to the system's core collector, over a minute on a
  // slow machine, while a kiosk's screen stays black). What is in use goes back in.
  const uintptr_t heapStart = (heapEnd - heap.arena) & ~(uintptr_t(pageSize()) - 1);
  const uintptr_t freeFrom = std::min(begin, heapEnd);
  if (freeFrom > heapStart) madvise(reinterpret_cast<void*>(heapStart), freeFrom - heapStart, MADV_DODUMP);
  if (heapEnd > freeFrom) madvise(reinterpret_cast<void*>(freeFrom), heapEnd - freeFrom, MADV_DONTDUMP);
}
