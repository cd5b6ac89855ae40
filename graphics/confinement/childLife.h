// A confined child's life, on both sides of its channel: forked with the channel; in the
// child, the work's answer or pixels sent and its status given; in the parent, the child
// watched to its end, what it sent taken, and how it ended judged. A fresh child
// (childProcess.cpp) and a standby (standbyChild.cpp) live it the same way.
#pragma once

#include "ofDecodeReport.h"

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

using Clock = std::chrono::steady_clock;

// What a child says of its picture's colours, sent with its size: an ofColourProfile, and
// the profile's own name (its words, which the parent takes only as printable text).
struct ColourNote {
  int32_t outcome = 0;
  char profileName[60] = {};
};

// What the child tells its parent first: the size of its answer, or of its picture (and
// what became of its colours), which follows.
struct Envelope {
  int32_t answerSize, width, height, bitsPerPixel;
  ColourNote colour;
};

// Where the work, in the child, puts what it sends: a short answer of a fixed size, or a
// picture's pixels in a buffer of the child's own. What the work has not sent as it went
// is sent once it says decoded. An outlet on no channel (work run in the program, by a
// test) keeps what it is given and sends nothing.
class ChildOutlet {
public:
  // The most an answer may hold.
  static const size_t largestAnswer = 64;

  explicit ChildOutlet(int channel = -1) : channel_(channel) {}

  // Memory for w by h pixels of bitsPerPixel (8, 24 or 32), rows packed with no gap; null
  // when it cannot be had. One picture a child.
  unsigned char* reserve(int w, int h, int bitsPerPixel);
  // Keeps an answer of up to largestAnswer bytes to send; false when it is longer, or
  // when pixels were sent already.
  bool answer(const void* bytes, size_t size);
  // Sends the reserved picture's first `bytes` now, so that the parent takes them in while
  // the rest are made; bytes already sent are never written again. False when the channel
  // failed.
  bool sendSoFar(size_t bytes);
  // Sends what is left: the answer, or the rest of the picture. False when there is
  // nothing to send or the channel failed.
  bool sendRest();

  int width = 0, height = 0, bitsPerPixel = 0;  // of the reserved picture
  ColourNote colour;                             // of the picture, sent with its size
  const unsigned char* bytes() const { return buffer_.get(); }
  size_t size() const;
  const unsigned char* answerBytes() const { return answer_; }
  size_t answerSize() const { return answerSize_; }

private:
  bool sendEnvelope();

  const int channel_;
  std::unique_ptr<unsigned char[]> buffer_;
  unsigned char answer_[largestAnswer] = {};
  size_t answerSize_ = 0;
  bool envelopeSent_ = false;
  size_t sent_ = 0;  // of the picture's bytes
};

// The work: runs in the child, gives its answer or its picture to the outlet and says
// decoded, or says refused or outOfMemory.
using ChildWork = std::function<ofDecodeEnd(ChildOutlet&)>;

// Where the parent receives a child's pixels: a buffer of w × h × bitsPerPixel / 8 bytes,
// or null to refuse them (the child then ends refused). Asked once, before the pixels
// arrive; the buffer holds the whole picture only when the child ends decoded.
using PixelDestination = std::function<unsigned char*(int w, int h, int bitsPerPixel)>;

// What the parent takes from a child: an answer of exactly answerSize bytes into answer,
// or pixels into what destination gives. A child that sends anything else ends refused.
struct ChildInlet {
  void* answer = nullptr;
  size_t answerSize = 0;
  PixelDestination destination;
  ColourNote* colour = nullptr;  // where what the child says of its pixels' colours goes, if wanted
};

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
