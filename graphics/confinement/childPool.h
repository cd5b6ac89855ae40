// A pool of one started child in front of startChild, so that a load waits for its work
// alone: no fork, no confinement and no first touch of the work's memory while the program
// waits. The waiting child does one piece of work, as every child does, and ends; the next
// is started while it works. It never outlives the program.
#pragma once

#include "childStart.h"
#include "childWork.h"

#include <cstddef>

class ChildPool {
public:
  ChildPool() = default;
  ChildPool(const ChildPool&) = delete;
  ChildPool& operator=(const ChildPool&) = delete;
  // Ends the child left waiting.
  ~ChildPool() { end(); }

  // Runs the work in the waiting child (one started now when none waits, or the one that
  // waited has ended), as runInStartedChild does. The next child is started while it
  // works, and makes readyBytes of memory ready once the work is done, or what the memory
  // left then allows with bytesAfter still to be taken by the program (ofReadyBytesWithin).
  ofDecodeReport run(const ChildWork& work, const ofDecodeLimits& limits, const ChildInlet& inlet,
                     size_t readyBytes, size_t bytesAfter = 0);

  // Ends the waiting child, giving back the memory it holds; false when none waits.
  bool end();

  // Ends the waiting child without waiting for it to go: the kernel takes its memory down
  // beside the program, and it is reaped by the next run or end (or here, once gone).
  void dismiss();

  // The waiting child's pid; 0 when none waits.
  pid_t waiting();

private:
  void forgetInherited();
  void startNext();

  void reapDismissed();

  StartedChild waiting_;
  StartedChild dismissed_;  // killed, not yet reaped
  pid_t startedBy_ = 0;  // a copy of the program made by fork holds its parent's child, not its own
};

// Runs the work in a child started now: prepare, when given, runs in it before it confines
// itself (loading a library the work needs); a child whose preparation fails ends
// notStarted.
ofDecodeReport runInNewChild(const ChildWork& work, const ofDecodeLimits& limits, const ChildInlet& inlet,
                             bool (*prepare)() = nullptr);
