// The limits and the system-call filter a decoding child runs under.
#pragma once

#include "ofDecodeReport.h"

// The descriptor a confined child keeps: its channel to the parent. Standard input and
// output read and write nothing; standard error stays where it was only in a build whose
// sanitizers report there.
const int OF_CHILD_CHANNEL = 3;

// Compiles the filter, once for the program: called before forking, so that the child
// only loads it. False when it cannot be compiled.
bool prepareDecodingFilter();

// Confines the calling process, a child just forked to decode, before it reads a byte:
// gathers its descriptor as above and closes every other, then sets no new privileges,
// no core dump, the limits and the filter. False when any of it cannot be set: the child
// must not go on.
bool confineDecodingChild(int channel, const ofDecodeLimits& limits);
