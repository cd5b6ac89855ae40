// The picture heap: how this process's allocator holds pictures of tens of megabytes. A
// gigabyte of address space is reserved at the heap's top and marked for huge pages, so
// that a picture's memory is touched in huge pages and reused from load to load; after a
// load, what was freed goes back to the system and out of core dumps. The other half of
// picture memory, how much a load may take, is ofAvailableMemory.h.
//
// What this relies on of glibc's allocator (each fact is checked on this process's own
// heap by the PictureMemory tests, tests/picture_memory_test.cpp):
// 1. A block below M_MMAP_THRESHOLD comes from the heap that brk grows, not from a mapping
//    of its own; mallopt(M_MMAP_THRESHOLD) sets the threshold and stops it moving
//    (mallopt(3)).
// 2. With M_TRIM_THRESHOLD past any size, free never shrinks the heap: a freed block at
//    the top stays the heap's, the "top chunk", and the next block of its size is placed
//    there (mallopt(3), M_TRIM_THRESHOLD).
// 3. malloc_trim(pad) gives back the whole pages of free blocks inside the heap with
//    MADV_DONTNEED, and shrinks the top to pad bytes above what is in use: a pad of half
//    the address space keeps the top (malloc_trim(3); glibc 2.8 and later).
// 4. mallinfo2().keepcost is the size of the top chunk, and mallinfo2().arena the bytes
//    of the heap from its start to its end (mallinfo2(3), glibc 2.33 and later).
// 5. A chunk's header is two size_t before the address malloc gives; a free top chunk
//    keeps its sizes and list links in the first four size_t of its bytes (glibc's
//    malloc/malloc.c, "malloc_chunk"), which the release leaves in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The heap's reservation for pictures: the address space it keeps at its top, untouched
// until a picture needs it.
const size_t OF_PICTURE_HEAP_BYTES = (size_t(1) << 30) - (size_t(1) << 20);

// The size of the machine's transparent huge pages, as its kernel says
// (sys/kernel/mm/transparent_hugepage/hpage_pmd_size under `root`): 2 MiB on x86-64 and
// on arm64 with 4 KiB pages, 32 MiB with 16 KiB pages, 512 MiB with 64 KiB pages. 2 MiB
// where the kernel does not say. Read once for the process from "/".
size_t ofHugePageBytes(const std::string& root = "/");

// A span of addresses, [begin, end); empty when end is not past begin.
struct ofAddressRange {
  uintptr_t begin = 0, end = 0;
  bool isEmpty() const { return end <= begin; }
};

// The whole huge pages of hugePage bytes (a power of two) inside [begin, end).
ofAddressRange ofWholeHugePages(uintptr_t begin, uintptr_t end, size_t hugePage);

// What a release hands back of the heap's free top, which starts topFree bytes below
// heapEnd: from its first whole huge page past the top's own header to the end. A huge
// page given back in part is split, and the rest of it then faulted in a small page at a
// time; the less than one huge page kept stays whole.
ofAddressRange ofFreeTopToRelease(uintptr_t heapEnd, size_t topFree, size_t hugePage);

// Sets this process's allocator up for pictures, once: blocks up to the reservation's
// size come from the heap rather than from a fresh mapping each, freed ones stay for the
// next picture, and the reservation is made and marked. Reserving address space makes
// nothing resident.
void ofPreparePictureMemory();

// Sets up the heap of a child started for work not yet known, and says what address space
// the child holds then, which its limit counts from (0 when that cannot be read): the free
// top of the heap it inherited (kept there for the program's next picture) goes back, so
// that the work cannot use it uncounted. Its own reservation is made once its work is
// known (ofFitChildPictureHeap).
size_t ofPrepareChildPictureHeap();

// What a waiting child may make ready of the `wanted` bytes the last load needed, with
// `available` bytes left and `stillToTake` of them about to be taken by the program (the
// last picture's texture): no more than half of what those leave. Memory made ready only
// saves the next decode its first touch, and must never take what a picture or the rest
// of a small machine needs.
size_t ofReadyBytesWithin(size_t wanted, size_t stillToTake, size_t available);

// Reserves readyBytes (at most the program's reservation) of a waiting child's heap, marks
// them for huge pages and faults them in, so that the decode that comes does not wait for
// its memory's first touch.
void ofMakeChildPictureHeapReady(size_t readyBytes);

// Makes a child's reservation that of a picture of up to memoryBytes: grown to it (marked
// for huge pages) or shrunk to it, never more than the limit leaves room for. A huge page
// of the limit is left for what the decoder holds beside the heap's top; a picture too
// small to fill two huge pages gets no reservation.
void ofFitChildPictureHeap(size_t memoryBytes);

// Asks the kernel to back the whole huge pages inside a block with huge pages.
void ofPreferHugePages(void* block, size_t bytes);

// Faults a fresh block in now, in one call to the kernel where it can (Linux 5.14 and
// later), else a zero written to each page: what it holds is not kept. Done while the
// process would otherwise wait, it takes the first touch of fresh memory off the work that
// fills the block.
void ofFaultIn(void* block, size_t bytes);

// Gives the pages of freed blocks back to the system, keeping the heap's reserved top:
// after a load, a freed buffer leaves no resident hole. Of the free top, less than one
// huge page stays resident (ofFreeTopToRelease), and the rest is left out of core dumps
// until it is in use again at the next release.
void ofReleaseFreedMemory();
