// Running work in a child process forked for it and confined before it starts. Whatever
// the work does wrong (a crash, a hang, memory without end, a call it may not make) ends
// the child, never the program: the parent sees how it ended. The child sends back one
// short answer or one picture's pixels, and nothing else reaches the parent.
#pragma once

#include "childLife.h"

// Runs work in a child process confined before it starts: no new privileges, no core dump,
// an address-space limit of limits.memoryBytes beyond what it starts with, a processor-time
// limit and a deadline of limits.seconds, and a system-call filter that lets it read files,
// map and free memory, write to its parent and exit, and kills it on anything else. The
// child runs no exit handlers. What it sends comes through the channel straight into the
// inlet. Returns when the child has ended and been reaped, leaving no descriptor behind.
// prepare, when given, runs in the child before it confines itself (loading a library the
// work needs); a child whose preparation fails ends notStarted.
ofDecodeReport runInChild(const ChildWork& work, const ofDecodeLimits& limits, const ChildInlet& inlet,
                          bool (*prepare)() = nullptr);
