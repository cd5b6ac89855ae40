// Where a task, in the child, puts what it sends to the program: a short answer of a fixed
// size, or a picture's pixels in a buffer of the child's own, sent as they are made.
#pragma once

#include "childWork.h"

#include <cstddef>
#include <memory>

// What the task has not sent as it went is sent once it says decoded. An outlet on no
// channel (a task run in the program, by a test) keeps what it is given and sends nothing.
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
  // Sends the reserved picture's first `bytes` now, so that the program takes them in
  // while the rest are made; bytes already sent are never written again. False when the
  // channel failed.
  bool sendSoFar(size_t bytes);
  // Sends what is left: the answer, or the rest of the picture. False when there is
  // nothing to send or the channel failed.
  bool sendRest();

  int width = 0, height = 0, bitsPerPixel = 0;  // of the reserved picture
  ColourNote colour;                             // of the picture, sent with its size
  const unsigned char* bytes() const { return buffer_.get(); }
  size_t pictureBytes() const;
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

// Writes the whole block, taking up writes that a signal cut short.
bool writeAll(int fd, const void* data, size_t size);
