#include "childOutlet.h"

#include <fcntl.h>

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

bool writeAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

// Hands the pages of a block to the channel instead of copying them into it, so the
// program's read is the one copy the pixels make. The pipe holds the pages themselves, and
// they outlive the child's exit until read: the child never writes the bytes it handed
// over again (the rest of a page it may, where the next rows go).
static bool spliceAll(int fd, const void* data, size_t size) {
  char* bytes = static_cast<char*>(const_cast<void*>(data));
  while (size > 0) {
    iovec part = {bytes, size};
    const ssize_t n = vmsplice(fd, &part, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

unsigned char* ChildOutlet::reserve(int w, int h, int bits) {
  if (w <= 0 || h <= 0 || (bits != 8 && bits != 24 && bits != 32)) return nullptr;
  buffer_.reset(new (std::nothrow) unsigned char[size_t(w) * size_t(h) * size_t(bits / 8)]);
  if (buffer_ == nullptr) return nullptr;
  width = w;
  height = h;
  bitsPerPixel = bits;
  return buffer_.get();
}

size_t ChildOutlet::pictureBytes() const {
  return size_t(width) * size_t(height) * size_t(bitsPerPixel / 8);
}

bool ChildOutlet::answer(const void* bytes, size_t size) {
  if (size > largestAnswer || envelopeSent_) return false;
  memcpy(answer_, bytes, size);
  answerSize_ = size;
  return true;
}

// The envelope and the answer, once: what tells the program what follows.
bool ChildOutlet::sendEnvelope() {
  if (envelopeSent_) return true;
  if (answerSize_ == 0 && width == 0) return false;
  envelopeSent_ = true;
  const Envelope envelope = {int32_t(answerSize_), width, height, bitsPerPixel, colour};
  return writeAll(channel_, &envelope, sizeof envelope) && writeAll(channel_, answer_, answerSize_);
}

bool ChildOutlet::sendSoFar(size_t bytes) {
  if (channel_ < 0 || bytes <= sent_) return true;
  if (bytes > pictureBytes() || !sendEnvelope() || !spliceAll(channel_, buffer_.get() + sent_, bytes - sent_))
    return false;
  sent_ = bytes;
  return true;
}

bool ChildOutlet::sendRest() {
  return sendEnvelope() && sendSoFar(pictureBytes());
}
