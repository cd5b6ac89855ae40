// Running work in a child process confined before it starts. Whatever the work does wrong
// (a crash, a hang, memory without end, a call it may not make) ends the child, never the
// program: the parent sees how it ended. The child sends back one short answer or one
// picture's pixels, and nothing else reaches the parent.
#pragma once

#include "ofDecodeReport.h"

#include <cstddef>
#include <functional>
#include <memory>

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
};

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
