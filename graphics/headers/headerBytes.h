// Reads the first bytes of a picture file, field by field, for the header readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A picture file open for reading its header. Any read that fails, or runs past the end of
// the file or past the reader's budget, leaves the reader failed for good and reads as
// zero: a reader takes the fields it needs and checks once, before it trusts them.
//
// The bytes come through a buffer of the reader's own, so a walk that skips a few bytes at
// a time reads each part of the file once. Every walk is bounded by what it may read, not
// by the file's size: a file of a few kilobytes on disk can be a gigabyte long (sparse),
// and a header walked a few bytes a step through a gigabyte would hold the program for
// minutes.
class HeaderBytes {
public:
  // What one header may take: real headers, their palettes and the metadata before the
  // pixels are a few kilobytes to some hundreds (an ICC profile, a camera's EXIF), so a
  // megabyte read and ten thousand chunks, boxes or opcodes skipped are far beyond any of
  // them, and still a few milliseconds' work.
  static const uint64_t mostBytesRead = uint64_t(1) << 20;
  static const unsigned mostSteps = 10000;

  explicit HeaderBytes(const std::string& path);
  ~HeaderBytes();
  HeaderBytes(const HeaderBytes&) = delete;
  HeaderBytes& operator=(const HeaderBytes&) = delete;

  explicit operator bool() const { return ok_; }
  // Whether the reader failed for running past its budget rather than past the file.
  bool pastBudget() const { return pastBudget_; }
  // Fails the reader as past its budget: for a reader whose own bound on a field (the
  // length of a line of text) the file ran past.
  void failPastBudget();

  unsigned u8();
  unsigned be16();
  unsigned le16();
  uint32_t be32();
  uint32_t le32();
  uint64_t be64();
  // The next bytes as text, for four-letter tags and signatures.
  std::string text(size_t length);
  // The next length bytes, into the caller's buffer.
  void copy(void* into, size_t length);
  // Moves on, or to, a place in the file: each move is a step of the walk.
  void skip(uint64_t length);
  void seek(uint64_t position);
  uint64_t position() const { return position_; }
  uint64_t fileSize() const { return size_; }

private:
  bool fill();

  int fd_ = -1;
  bool ok_ = false;
  bool pastBudget_ = false;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  // The buffer holds the file's bytes from bufferStart_, bufferLength_ of them.
  std::unique_ptr<unsigned char[]> buffer_;
  uint64_t bufferStart_ = 0;
  size_t bufferLength_ = 0;
  uint64_t bytesRead_ = 0;
  unsigned steps_ = 0;
};

// Reads length bytes at the file's offset into `into`, taking up reads that a signal or
// the file's own pace cut short; false when the file ends first or cannot be read.
bool readFileAt(int fd, uint64_t offset, void* into, size_t length);
