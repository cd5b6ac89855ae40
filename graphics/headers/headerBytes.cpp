/*
 * Fetches a file in 16 KiB pieces and hands it out as integers, text or raw bytes. The number and
 * text readers all go through copy, which takes what the buffer holds and calls fill for the rest.
 * Moves go through seek, which leaves the buffer alone, so a short jump can land on bytes already
 * held.
 */
#include "headerBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Bytes fetched at a time: a few pages, so that a walk a few bytes a step reads each page once.
static const size_t bufferBytes = 16 << 10;

HeaderBytes::HeaderBytes(const std::string& path) : buffer_(new unsigned char[bufferBytes]) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd_ >= 0 && fstat(fd_, &info) == 0) {
    size_ = uint64_t(info.st_size);
    ok_ = true;
  }
}

HeaderBytes::~HeaderBytes() {
  if (fd_ >= 0) close(fd_);
}

void HeaderBytes::failPastBudget() {
  ok_ = false;
  pastBudget_ = true;
}

bool readFileAt(int fd, uint64_t offset, void* into, size_t length) {
  unsigned char* bytes = static_cast<unsigned char*>(into);
  while (length > 0) {
    const ssize_t n = pread(fd, bytes, length, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    offset += uint64_t(n);
    length -= size_t(n);
  }
  return true;
}

// Loads the buffer from the current position on.
bool HeaderBytes::fill() {
  const size_t length = size_t(std::min<uint64_t>(bufferBytes, size_ - position_));
  // The charge is for whole fetches, not bytes handed out: 64 full buffers use up the 1 MiB, and
  // returning to a part no longer buffered is charged again.
  if (bytesRead_ + length > mostBytesRead) {
    failPastBudget();
    return false;
  }
  bytesRead_ += length;
  bufferStart_ = position_;
  // Emptied first, so a read that fails halfway leaves no bytes counted as held.
  bufferLength_ = 0;
  if (!readFileAt(fd_, position_, buffer_.get(), length)) return ok_ = false;
  bufferLength_ = length;
  return true;
}

void HeaderBytes::copy(void* into, size_t length) {
  if (!ok_) return;
  // position_ never passes size_, so this subtraction cannot wrap.
  if (length > size_ - position_) {
    ok_ = false;
    return;
  }
  unsigned char* out = static_cast<unsigned char*>(into);
  while (length > 0) {
    const bool buffered = position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_;
    if (!buffered && !fill()) return;
    const size_t at = size_t(position_ - bufferStart_);
    const size_t part = std::min(length, bufferLength_ - at);
    memcpy(out, buffer_.get() + at, part);
    out += part;
    position_ += part;
    length -= part;
  }
}

unsigned HeaderBytes::u8() {
  unsigned char b = 0;
  copy(&b, 1);
  return ok_ ? b : 0;
}

unsigned HeaderBytes::be16() {
  // A statement of its own, since C++ does not fix which side of | runs first: bytes 01 12 must
  // give 0x0112.
  const unsigned high = u8();
  return high << 8 | u8();
}

unsigned HeaderBytes::le16() {
  const unsigned low = u8();
  return low | u8() << 8;
}

uint32_t HeaderBytes::be32() {
  const uint32_t high = be16();
  return high << 16 | be16();
}

uint32_t HeaderBytes::le32() {
  const uint32_t low = le16();
  return low | uint32_t(le16()) << 16;
}

uint64_t HeaderBytes::be64() {
  const uint64_t high = be32();
  return high << 32 | be32();
}

std::string HeaderBytes::text(size_t length) {
  if (length > mostBytesRead) {
    failPastBudget();
    return std::string();
  }
  // Sized by what the file has left: text(4) with two bytes to go makes two, then fails the reader
  // and returns an empty string.
  std::string bytes(std::min<uint64_t>(length, size_ - std::min(position_, size_)), '\0');
  if (bytes.size() < length) ok_ = false;
  copy(bytes.data(), bytes.size());
  return ok_ ? bytes : std::string();
}

void HeaderBytes::skip(uint64_t length) {
  // A sum that would wrap becomes UINT64_MAX, which seek rejects, rather than a position back in
  // the file.
  seek(length > UINT64_MAX - position_ ? UINT64_MAX : position_ + length);
}

// Seeking past the end is a failure at once, so that skipping a length the file does not
// hold is caught where it happens.
void HeaderBytes::seek(uint64_t position) {
  if (!ok_) return;
  if (++steps_ > mostSteps) {
    failPastBudget();
  } else if (position > size_) {
    // Landing exactly on the end is allowed; the next byte read fails instead.
    ok_ = false;
  } else {
    position_ = position;
  }
}
