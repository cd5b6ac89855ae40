// A confined child's life, on both sides of its channel: forked with the channel; in the
// child, the work's answer or pixels sent and its status given; in the parent, the child
// watched to its end, what it sent taken, and how it ended judged. A fresh child
// (childProcess.cpp) and a standby (standbyChild.cpp) live it the same way.
#pragma once

#include "childProcess.h"

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>

using Clock = std::chrono::steady_clock;

// How a child ends when no signal ends it.
enum ChildStatus : int {
  decodedStatus = 0,
  refusedStatus = 10,
  outOfMemoryStatus = 11,
  notConfinedStatus = 12,
};

// A descriptor closed on every way out.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int open) : fd(open) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  ~Descriptor() { reset(); }
  void reset(int open = -1) {
    if (fd >= 0) close(fd);
    fd = open;
  }
};

// A child as its parent holds it: its pid, the reading end of its channel (which never
// blocks, so that a deadline holds while the child sends) and its pidfd.
struct ForkedChild {
  pid_t pid = 0;
  Descriptor channel, processFd;
};

// Forks a child that runs childMain with the writing end of its channel, a pipe of a
// megabyte, and never comes back. False when no child could be had; none is left then.
bool forkWithChannel(ForkedChild& child, const std::function<void(int channel)>& childMain);

// Kills the child and reaps it, closing what the parent held of it.
void endChild(ForkedChild& child);

// Writes the whole block, taking up writes that a signal cut short.
bool writeAll(int fd, const void* data, size_t size);

// The child's end, once confined: runs the work and sends what it gives on the channel
// (OF_CHILD_CHANNEL), then exits with its status, running no exit handler of the
// program's. The program's OpenGL driver may run threads of its own, and after fork only
// this thread exists: a lock another thread held stays held. So the child calls only what
// glibc makes safe after fork (its allocator and stdio, whose locks fork resets) and the
// decoder, which needs nothing else; never the X connection or OpenGL.
[[noreturn]] void finishChildWork(const ChildWork& work);

// The parent's end: watches the child (pid, its pidfd processFd) until it ends or its
// deadline, limits.seconds after start, ends it; reads its channel into the inlet the
// while; reaps it and says how it ended. Closes neither descriptor.
ofDecodeReport awaitChild(pid_t pid, int processFd, int channel, const ofDecodeLimits& limits,
                          const ChildInlet& inlet, Clock::time_point start);
