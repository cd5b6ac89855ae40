// The limits and the system-call filter a decoding child runs under.
#pragma once

#include "ofDecodeReport.h"

#include <sys/types.h>

#include <cstddef>

// The descriptor a confined child keeps: its channel to the parent. Standard input and
// output read and write nothing; standard error stays where it was only in a build whose
// sanitizers report there.
const int OF_CHILD_CHANNEL = 3;

// The descriptor a standby keeps besides its channel: where its one request arrives.
const int OF_STANDBY_REQUESTS = 4;

// Compiles the filter, once for the program: called before forking, so that the child
// only loads it. False when it cannot be compiled.
bool prepareDecodingFilter();

// Confines the calling process, a child just forked to decode, before it reads a byte:
// gathers its descriptor as above and closes every other, then sets no new privileges,
// no core dump, the limits and the filter. False when any of it cannot be set: the child
// must not go on.
bool confineDecodingChild(int channel, const ofDecodeLimits& limits);

// Confines a standby, a child forked before its work is known, as a decoding child but for
// the limits, which depend on the work: the parent sets them with limitChild when it hands
// the work over. It keeps its request socket too. Says the address space it holds then,
// which its limit counts from (0 where that cannot be read).
bool confineStandbyChild(int channel, int requests, size_t& startingAddressSpace);

// Faults readyBytes of a standby's heap in, for the decode to come
// (ofMakeStandbyPictureHeapReady).
void makeStandbyHeapReady(size_t readyBytes);

// Fits a standby's heap to the work it was handed, a decode of up to memoryBytes: the
// memory it made ready is kept up to that and no more (ofFitChildPictureHeap).
void fitStandbyHeap(size_t memoryBytes);

// Sets a decoding child's limits (pid 0: this process): an address space of
// limits.memoryBytes beyond startingAddressSpace, and processor time of limits.seconds
// beyond the cpuSecondsUsed it has had. A process may lower its own limits, never raise
// them, so a child cannot undo them.
bool limitChild(pid_t pid, const ofDecodeLimits& limits, size_t startingAddressSpace, double cpuSecondsUsed);
