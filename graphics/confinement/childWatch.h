// The program's side of a started child's work: it waits for the child's ready word, sets
// the child's limits and hands it the work, takes what it sends, and once it has ended
// reaps it and says how the work ended. One deadline holds for all of it.
#pragma once

#include "childStart.h"
#include "childWork.h"

// Runs the work in the started child, within its limits: the memory limit and the
// processor time count from what the child held and had spent when the work reached it.
// Ends the child at limits.seconds after start. What it sends comes through its channel
// straight into the inlet. whileItWorks, when given, runs once the work is handed over, on
// the program's side, while the child works. Returns once the child has ended and been
// reaped, leaving none of its descriptors open.
ofDecodeReport runInStartedChild(StartedChild& child, const ChildWork& work, const ofDecodeLimits& limits,
                                 const ChildInlet& inlet, Clock::time_point start,
                                 const std::function<void()>& whileItWorks = nullptr);
