#include "tiffProfile.h"

#include <cstdint>
#include <fstream>

namespace {

// A TIFF's numbers in its own byte order; offsets and counts of 4 bytes, or of 8 in BigTIFF.
class TiffNumbers {
public:
  explicit TiffNumbers(std::istream& in) : in_(in) {}

  // Reads the header: byte order, version; false when it is no TIFF.
  bool readHeader() {
    char order[2];
    if (!in_.read(order, 2)) return false;
    little_ = order[0] == 'I' && order[1] == 'I';
    if (!little_ && !(order[0] == 'M' && order[1] == 'M')) return false;
    const uint64_t version = number(2);
    big_ = version == 43;
    if (big_) number(4);  // the offsets' size and a zero
    return in_ && (version == 42 || big_);
  }

  uint64_t number(int bytes) {
    unsigned char b[8] = {};
    if (!in_.read(reinterpret_cast<char*>(b), bytes)) return 0;
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++) value |= uint64_t(b[little_ ? i : bytes - 1 - i]) << (8 * i);
    return value;
  }
  uint64_t offset() { return number(big_ ? 8 : 4); }
  // Bytes a directory entry holds its value in, past which the value is elsewhere.
  int inlineBytes() const { return big_ ? 8 : 4; }
  uint64_t entries() { return number(big_ ? 8 : 2); }

private:
  std::istream& in_;
  bool little_ = true;
  bool big_ = false;
};

const unsigned profileTag = 34675;
// More entries than any directory has: a walk over a file of nothing else stops here.
const uint64_t mostEntries = 4096;

}  // namespace

EmbeddedProfile tiffEmbeddedProfile(const std::string& path) {
  EmbeddedProfile profile;
  std::ifstream in(path, std::ios::binary);
  TiffNumbers numbers(in);
  if (!numbers.readHeader()) return profile;
  in.seekg(std::streamoff(numbers.offset()));
  const uint64_t entries = numbers.entries();
  for (uint64_t i = 0; in && i < entries && i < mostEntries; i++) {
    const uint64_t tag = numbers.number(2);
    numbers.number(2);  // the type: bytes, or undefined
    const uint64_t count = numbers.number(numbers.inlineBytes());
    const std::streamoff valueAt = in.tellg();
    if (tag != profileTag) {
      in.seekg(valueAt + numbers.inlineBytes());
      continue;
    }
    if (count > largestColourProfile || count == 0) {
      profile.unreadable = true;
      return profile;
    }
    if (count > uint64_t(numbers.inlineBytes())) in.seekg(std::streamoff(numbers.offset()));
    profile.bytes.resize(size_t(count));
    if (!in.read(&profile.bytes[0], std::streamsize(count))) {
      profile.bytes.clear();
      profile.unreadable = true;
    }
    return profile;
  }
  return profile;
}
