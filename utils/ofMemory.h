// How much memory this process could still take, for refusing work that cannot be held
// before it starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>

// Bytes this process could still take: what the system can give without swapping
// (MemAvailable, or physical memory where that is unknown), and no more than the
// process's own limits on its address space, data segment and resident set leave, nor
// the memory limits of the control groups it runs in (a service manager's cap). The
// system's files (/proc and /sys/fs/cgroup) are read under `root`, "/" on a running
// system; the limits on the process are its own.
size_t ofAvailableMemory(const std::string& root = "/");

// What the memory limits of this process's control groups leave above their use: the
// least, over the group named in /proc/self/cgroup and each group above it, of its limit
// less its use (cgroup v2: memory.max and memory.current; v1: memory.limit_in_bytes and
// memory.usage_in_bytes). SIZE_MAX where no limit is set or none can be read. The files
// are read under `root`, "/" on a running system.
size_t ofCgroupMemoryLeft(const std::string& root = "/");

// a × b × c, or SIZE_MAX when that does not fit in a size_t.
size_t ofSaturatingProduct(size_t a, size_t b, size_t c = 1);

// The size of the machine's transparent huge pages, as its kernel says
// (sys/kernel/mm/transparent_hugepage/hpage_pmd_size under `root`): 2 MiB on x86-64 and
// on arm64 with 4 KiB pages, 32 MiB with 16 KiB pages, 512 MiB with 64 KiB pages. 2 MiB
// where the kernel does not say. Read once for the process from "/".
size_t ofHugePageBytes(const std::string& root = "/");

// A span of addresses, [begin, end); empty when end is not past begin.
struct ofAddressRange {
  uintptr_t begin = 0, end = 0;
  bool empty() const { return end <= begin; }
};

// The whole huge pages of hugePage bytes (a power of two) inside [begin, end).
ofAddressRange ofWholeHugePages(uintptr_t begin, uintptr_t end, size_t hugePage);

// What a release hands back of the heap's free top, which starts topFree bytes below
// heapEnd: from its first whole huge page past the top's own header to the end. A huge
// page given back in part is split, and the rest of it then faulted in a small page at a
// time; the less than one huge page kept stays whole.
ofAddressRange ofFreeTopToRelease(uintptr_t heapEnd, size_t topFree, size_t hugePage);

// The heap's reservation for pictures: the address space it keeps at its top, untouched
// until a picture needs it.
const size_t OF_PICTURE_HEAP_BYTES = (size_t(1) << 30) - (size_t(1) << 20);

// Sets the process's allocator up for pictures of tens of megabytes, once: large blocks
// come from the heap rather than from a fresh mapping each, freed ones stay for the next
// picture, and the heap's first gigabyte of address space is marked for huge pages, so a
// picture's memory is touched in huge pages rather than small ones. Reserving address
// space makes nothing resident.
void ofPreparePictureMemory();

// Asks the kernel to back the whole huge pages inside a block with huge pages.
void ofPreferHugePages(void* block, size_t bytes);

// Grows the heap by a block of this size, marks its whole huge pages for huge pages and
// frees it, so that it stays the heap's top for the blocks to come: reserving address space
// makes nothing resident.
void ofReserveHugePageHeap(size_t bytes);

// Gives the pages of freed blocks back to the system, keeping the heap's reserved top:
// after a load, a freed buffer leaves no resident hole. Of the free top, less than one
// huge page stays resident (ofFreeTopToRelease), and the rest is left out of core dumps until it is in
// use again at the next release.
void ofReleaseFreedMemory();
