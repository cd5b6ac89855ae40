#include "tiffDirectory.h"

#include <string>

// The bytes one value of a TIFF field type takes (BYTE, ASCII, SHORT, LONG, RATIONAL...).
static uint64_t valueBytes(unsigned type) {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 1;
  }
}

TiffEntry firstDirectoryEntry(HeaderBytes& in, unsigned tag) {
  TiffEntry entry;
  const std::string order = in.text(2);
  const bool little = order == "II";
  if (!little && order != "MM") return entry;
  auto u16 = [&] { return little ? in.le16() : in.be16(); };
  auto u32 = [&] { return little ? in.le32() : in.be32(); };
  auto u64 = [&] {
    if (!little) return in.be64();
    const uint64_t low = in.le32();
    return low | uint64_t(in.le32()) << 32;
  };
  const unsigned version = u16();
  const bool big = version == 43;
  if (big) in.skip(4);  // the offsets' size and a zero
  else if (version != 42) return entry;
  const uint64_t fieldBytes = big ? 8 : 4;  // an entry's count, and the room for its values
  in.seek(big ? u64() : u32());
  const uint64_t entries = big ? u64() : u16();
  for (uint64_t i = 0; i < entries && in; i++) {
    const unsigned entryTag = u16(), type = u16();
    const uint64_t count = big ? u64() : u32();
    const uint64_t fieldAt = in.position();
    if (entryTag != tag) {
      in.skip(fieldBytes);
      continue;
    }
    entry.count = count;
    entry.firstShort = u16();
    in.seek(fieldAt);
    const bool inEntry = count <= fieldBytes / valueBytes(type);
    entry.valuesAt = inEntry ? fieldAt : big ? u64() : u32();
    entry.found = bool(in);
    return entry;
  }
  return entry;
}
