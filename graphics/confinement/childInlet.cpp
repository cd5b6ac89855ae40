#include "childInlet.h"

#include "ofPictureHeap.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

bool Receiver::takeAvailable(int channel) {
  for (;;) {
    char* into = nullptr;
    size_t room = 0;
    if (readyTaken_ < sizeof ready_) {
      into = reinterpret_cast<char*>(&ready_) + readyTaken_;
      room = sizeof ready_ - readyTaken_;
    } else if (!workSent_) {
      room = 0;  // nothing may come before the work
    } else if (envelopeTaken_ < sizeof envelope_) {
      into = reinterpret_cast<char*>(&envelope_) + envelopeTaken_;
      room = sizeof envelope_ - envelopeTaken_;
    } else if (answerTaken_ < answerSize_) {
      into = static_cast<char*>(inlet_.answer) + answerTaken_;
      room = answerSize_ - answerTaken_;
    } else if (pixels_ != nullptr) {
      into = reinterpret_cast<char*>(pixels_) + received_;
      room = size_ - received_;
    }
    char spare;
    const ssize_t n = read(channel, room > 0 ? into : &spare, room > 0 ? room : 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) closed_ = true;
    if (n <= 0) return true;
    if (room == 0) return false;
    if (readyTaken_ < sizeof ready_) {
      readyTaken_ += size_t(n);
      if (readyTaken_ == sizeof ready_) return true;  // the work goes out before more is read
    } else if (envelopeTaken_ < sizeof envelope_) {
      envelopeTaken_ += size_t(n);
      if (envelopeTaken_ == sizeof envelope_ && !takeEnvelope()) return false;
    } else if (answerTaken_ < answerSize_) {
      answerTaken_ += size_t(n);
      if (answerTaken_ == answerSize_ && !takePicture()) return false;
    } else {
      received_ += size_t(n);
    }
  }
}

bool Receiver::prepareExpected() {
  const ExpectedPixels& expected = inlet_.expected;
  const size_t bytes = takenBytes(expected.width, expected.height, expected.bitsPerPixel);
  if (bytes == 0) return false;
  unfaulted_ = inlet_.destination(expected.width, expected.height, expected.bitsPerPixel);
  unfaultedBytes_ = unfaulted_ != nullptr ? bytes : 0;
  return faultInMore();
}

bool Receiver::faultInMore() {
  if (envelopeTaken_ > 0) unfaultedBytes_ = 0;
  const size_t stretch = std::min(unfaultedBytes_, expectedStretchBytes);
  if (stretch > 0) ofFaultIn(unfaulted_, stretch);
  unfaulted_ += stretch;
  unfaultedBytes_ -= stretch;
  return unfaultedBytes_ > 0;
}

// The answer must be the size asked for, or none where pixels alone are asked for.
bool Receiver::takeEnvelope() {
  if (envelope_.answerSize != int32_t(inlet_.answerSize) || envelope_.answerSize < 0) return false;
  answerSize_ = size_t(envelope_.answerSize);
  return answerSize_ > 0 || takePicture();
}

// The bytes of a picture of this size, where the program takes one: a size that is a
// picture, no larger than the child's memory could have held, and a destination for it.
// 0 otherwise.
size_t Receiver::takenBytes(int w, int h, int bits) const {
  if (w <= 0 || h <= 0 || (bits != 8 && bits != 24 && bits != 32) || !inlet_.destination) return 0;
  const size_t bytes = size_t(w) * size_t(h) * size_t(bits / 8);
  return bytes <= largestBytes_ ? bytes : 0;
}

bool Receiver::takePicture() {
  const int w = envelope_.width, h = envelope_.height, bits = envelope_.bitsPerPixel;
  if (w == 0 && h == 0 && bits == 0) return answerSize_ > 0;
  size_ = takenBytes(w, h, bits);
  if (size_ == 0) return false;
  pixels_ = inlet_.destination(w, h, bits);
  if (inlet_.colour != nullptr) *inlet_.colour = envelope_.colour;
  return pixels_ != nullptr;
}
