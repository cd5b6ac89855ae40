// The program's end of a child's channel, the mirror of the child's outlet
// (childOutlet.h): what a child says, read as it comes into what the inlet asks for.
#pragma once

#include "childWork.h"

#include <cstddef>

// What the program has of the child's words so far: its ready word, then its envelope,
// its answer, then its pixels. Past the ready word they are the words of a child that has
// read a file, and a decoder gone wrong may say anything: the program takes only the
// answer it asked for, and allocates for no picture larger than the child's memory could
// have held.
class Receiver {
public:
  Receiver(const ChildInlet& inlet, size_t largestBytes) : inlet_(inlet), largestBytes_(largestBytes) {}

  // Takes what the channel holds now, until it is empty or closed. False when the child
  // sent what it was not asked for (a wrong size, more bytes than its message, a picture
  // the destination refused, words before it had work): it is stopped then.
  bool takeAvailable(int channel);

  // Has the buffer of the pixels expected given now, and its first stretch faulted in: not
  // for more than the child's memory could hold, nor for a size that is no picture. The
  // rest is faulted in a stretch at a time while the child works (faultInMore). Whether any
  // is left to fault in.
  bool prepareExpected();

  // Faults in the next stretch of the expected buffer, until the child sends past its ready
  // word: from its envelope on, the destination may be asked for another size and free the
  // buffer expected, and pixels on their way fault in what is left as they land. Between
  // stretches the program looks at the child, so a decode that fails early, and ends its
  // child, leaves no buffer of a picture it never made faulted in whole. Whether any is
  // left to fault in.
  bool faultInMore();

  // The child's ready word, once it has come whole.
  const ReadyWord* ready() const { return readyTaken_ == sizeof ready_ ? &ready_ : nullptr; }
  void workSent() { workSent_ = true; }
  // Whether the whole message came.
  bool complete() const {
    return envelopeTaken_ == sizeof envelope_ && answerTaken_ == answerSize_ && received_ == size_ &&
           (answerSize_ > 0 || pixels_ != nullptr);
  }
  // Whether the child's end of the channel is closed: nothing more can come.
  bool closed() const { return closed_; }

private:
  bool takeEnvelope();
  size_t takenBytes(int w, int h, int bits) const;
  bool takePicture();

  const ChildInlet& inlet_;
  const size_t largestBytes_;
  ReadyWord ready_ = {0};
  size_t readyTaken_ = 0;
  bool workSent_ = false;
  Envelope envelope_ = {0, 0, 0, 0, {}};
  size_t envelopeTaken_ = 0;
  size_t answerSize_ = 0, answerTaken_ = 0;
  unsigned char* pixels_ = nullptr;
  size_t size_ = 0, received_ = 0;
  bool closed_ = false;
  // Of the buffer expected, what is still to be faulted in, a few milliseconds of faults a
  // stretch.
  static constexpr size_t expectedStretchBytes = size_t(4) << 20;
  unsigned char* unfaulted_ = nullptr;
  size_t unfaultedBytes_ = 0;
};
