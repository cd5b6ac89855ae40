#include "exif.h"

#include <cstdint>
#include <vector>

namespace {

// Reads the numbers of a TIFF structure in its byte order, within its bounds.
class TiffBytes {
public:
  TiffBytes(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {}

  bool bigEndian = false;

  bool has(size_t at, size_t length) const { return at <= size_ && length <= size_ - at; }
  unsigned u16(size_t at) const {
    const unsigned a = bytes_[at], b = bytes_[at + 1];
    return bigEndian ? a << 8 | b : b << 8 | a;
  }
  uint32_t u32(size_t at) const {
    const uint32_t high = u16(at), low = u16(at + 2);
    return bigEndian ? high << 16 | low : low << 16 | high;
  }

private:
  const unsigned char* bytes_;
  size_t size_;
};

const unsigned orientationTag = 0x0112, shortType = 3, entryBytes = 12;

}  // namespace

unsigned exifOrientation(const unsigned char* tiff, size_t size) {
  TiffBytes in(tiff, size);
  if (!in.has(0, 8)) return 1;
  if (tiff[0] == 'M' && tiff[1] == 'M')
    in.bigEndian = true;
  else if (tiff[0] != 'I' || tiff[1] != 'I')
    return 1;
  if (in.u16(2) != 42) return 1;
  const size_t directory = in.u32(4);
  if (!in.has(directory, 2)) return 1;
  const unsigned entries = in.u16(directory);
  for (unsigned i = 0; i < entries; i++) {
    const size_t entry = directory + 2 + size_t(i) * entryBytes;
    if (!in.has(entry, entryBytes)) return 1;
    if (in.u16(entry) != orientationTag) continue;
    // A SHORT of one value, held in the first two bytes of the value field.
    if (in.u16(entry + 2) != shortType || in.u32(entry + 4) != 1) return 1;
    const unsigned orientation = in.u16(entry + 8);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
  }
  return 1;
}

unsigned readTiffOrientation(HeaderBytes& in) {
  // The header, then the first directory: its count of fields, twelve bytes each. The
  // parser above takes them as one block, its directory placed right after the header.
  unsigned char head[8];
  in.copy(head, sizeof head);
  if (!in) return 1;
  TiffBytes header(head, sizeof head);
  header.bigEndian = head[0] == 'M';
  in.seek(header.u32(4));
  unsigned char countBytes[2];
  in.copy(countBytes, sizeof countBytes);
  if (!in) return 1;
  const unsigned entries = header.bigEndian ? unsigned(countBytes[0]) << 8 | countBytes[1]
                                            : unsigned(countBytes[1]) << 8 | countBytes[0];
  std::vector<unsigned char> block(8 + 2 + size_t(entries) * entryBytes);
  std::copy(head, head + 4, block.begin());
  block[4 + (header.bigEndian ? 3 : 0)] = 8;  // the directory, right after the header
  block[8] = countBytes[0];
  block[9] = countBytes[1];
  in.copy(block.data() + 10, block.size() - 10);
  return in ? exifOrientation(block.data(), block.size()) : 1;
}
