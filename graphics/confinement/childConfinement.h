// The limits and the system-call filter a decoding child runs under.
#pragma once

#include "ofDecodeReport.h"

#include <sys/types.h>

#include <cstddef>

// Compiles the filter, once for the program: called before forking, so that the child
// only loads it. False when it cannot be compiled.
bool prepareDecodingFilter();

// Confines the calling process, a child just started, before it reads a byte: gathers its
// channel and work socket at their numbers (childWork.h), points standard input and output
// (and, unless a sanitizer reports there, standard error) at /dev/null and closes every
// other descriptor; sets no new privileges and no core dump; gives back the heap's free
// top it inherited; loads the filter. Its limits depend on its work: the program sets them
// (limitChild) before it hands the work over. Says the address space it holds then, which
// its limit counts from (0 where that cannot be read). False when any of it cannot be set:
// the child must not go on.
bool confineChild(int channel, int workSocket, size_t& startingAddressSpace);

// Faults readyBytes of a waiting child's heap in, for the work to come
// (ofMakeChildPictureHeapReady).
void makeChildHeapReady(size_t readyBytes);

// Fits a child's heap to the work it was handed, a decode of up to memoryBytes: the memory
// it made ready is kept up to that and no more, or reserved now (ofFitChildPictureHeap).
void fitChildHeap(size_t memoryBytes);

// Sets a child's limits: an address space of
// limits.memoryBytes beyond startingAddressSpace, and processor time of limits.seconds
// beyond the cpuSecondsUsed it has had. A process may lower its own limits, never raise
// them, so a child cannot undo them.
bool limitChild(pid_t pid, const ofDecodeLimits& limits, size_t startingAddressSpace, double cpuSecondsUsed);
