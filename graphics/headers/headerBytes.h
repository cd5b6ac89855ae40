// Reads the first bytes of a picture file, field by field, for the header readers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// A picture file open for reading its header. Any read that fails, or runs past the end of
// the file, leaves the reader failed for good and reads as zero: a reader takes the fields
// it needs and checks once, before it trusts them.
class HeaderBytes {
public:
  explicit HeaderBytes(const std::string& path);

  explicit operator bool() const { return ok_; }

  unsigned u8();
  unsigned be16();
  unsigned le16();
  uint32_t be32();
  uint32_t le32();
  uint64_t be64();
  // The next bytes as text, for four-letter tags and signatures.
  std::string text(size_t length);
  void read(void* into, size_t length);
  void skip(uint64_t length);
  uint64_t position();
  void seek(uint64_t position);
  uint64_t fileSize();

private:
  std::unique_ptr<FILE, int (*)(FILE*)> file_;
  bool ok_;
  uint64_t size_ = 0;
};
