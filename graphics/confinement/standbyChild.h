// A decoding child forked and confined before its work is known, so that a load waits for
// the decode alone: no fork, no confinement and no first touch of the decode's memory
// while the program waits. A standby does one piece of work, as a fresh child does, and
// ends; the next is forked while it works. It never outlives the program.
#pragma once

#include "childLife.h"

#include <cstddef>
#include <string>

class ChildStandby {
public:
  // The work a standby is handed: the request's bytes as the parent sent them. It runs in
  // the standby, confined, after the parent has set its limits.
  using Work = ofDecodeEnd (*)(const std::string& request, ChildOutlet& outlet);

  // The most a request may hold; a longer one is run in a fresh child.
  static const size_t largestRequest = 16384;

  explicit ChildStandby(Work work) : work_(work) {}
  ChildStandby(const ChildStandby&) = delete;
  ChildStandby& operator=(const ChildStandby&) = delete;
  // Ends the standby left waiting.
  ~ChildStandby() { end(); }

  // Runs the work on request, within limits, in the waiting standby (forked now when none
  // waits), and returns as runInChild does, once it has ended. The next standby is forked
  // while it works, and makes readyBytes of memory ready once it is done.
  // Where a standby cannot take the work, a fresh child does it.
  ofDecodeReport run(const std::string& request, const ofDecodeLimits& limits, const ChildInlet& inlet,
                     size_t readyBytes);

  // Ends the waiting standby, giving back the memory it holds; false when none waits.
  bool end();

  // The waiting standby's pid; 0 when none waits.
  pid_t waiting();

private:
  void forgetInherited();
  void startStandby();

  const Work work_;
  ForkedChild standby_;
  Descriptor requests_;    // the parent's end of the standby's request socket
  pid_t forkedBy_ = 0;     // a copy of the program made by fork holds its parent's standby, not its own
};
