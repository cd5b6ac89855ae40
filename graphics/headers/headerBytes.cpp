#include "headerBytes.h"

#include <sys/stat.h>

#include <climits>

HeaderBytes::HeaderBytes(const std::string& path) : file_(fopen(path.c_str(), "rb"), fclose), ok_(file_ != nullptr) {
  struct stat info;
  if (ok_ && fstat(fileno(file_.get()), &info) == 0) {
    size_ = uint64_t(info.st_size);
  } else {
    ok_ = false;
  }
}

unsigned HeaderBytes::u8() {
  const int b = ok_ ? fgetc(file_.get()) : EOF;
  if (b == EOF) ok_ = false;
  return ok_ ? unsigned(b) : 0;
}

unsigned HeaderBytes::be16() {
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
  std::string bytes(length, '\0');
  read(bytes.data(), length);
  return ok_ ? bytes : std::string();
}

void HeaderBytes::read(void* into, size_t length) {
  if (ok_ && fread(into, 1, length, file_.get()) != length) ok_ = false;
}

void HeaderBytes::skip(uint64_t length) {
  seek(position() + length);
}

uint64_t HeaderBytes::position() {
  const long at = ok_ ? ftell(file_.get()) : -1;
  if (at < 0) ok_ = false;
  return ok_ ? uint64_t(at) : 0;
}

// A seek past the end succeeds on its own; the next read then fails. Seeking there is a
// failure at once, so that skipping a length the file does not hold is caught where it happens.
void HeaderBytes::seek(uint64_t position) {
  if (ok_ && (position > fileSize() || position > uint64_t(LONG_MAX) ||
              fseek(file_.get(), long(position), SEEK_SET) != 0))
    ok_ = false;
}

uint64_t HeaderBytes::fileSize() {
  return size_;
}
