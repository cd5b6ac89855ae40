#include "pngProfile.h"

#include <FreeImage.h>

#include <cstdint>
#include <fstream>
#include <vector>

// A chunk's 32-bit big-endian number; false at the file's end.
static bool readNumber(std::istream& in, uint32_t& number) {
  unsigned char bytes[4];
  if (!in.read(reinterpret_cast<char*>(bytes), 4)) return false;
  number = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  return true;
}

// The profile inflated from an iCCP chunk's data: its name (1 to 79 bytes), a zero, the
// compression method (0: zlib), then the compressed profile. Inflated by the zlib FreeImage
// carries, in one call that throws nothing: the child's filter lets no exception's
// machinery through under a sanitizer. Data that does not inflate within the largest
// profile read gives none, which the load says it could not read.
static EmbeddedProfile inflateProfile(const std::string& data) {
  EmbeddedProfile profile;
  const size_t nameEnd = data.find('\0');
  if (nameEnd == std::string::npos || nameEnd == 0 || nameEnd > 79 || nameEnd + 2 > data.size() ||
      data[nameEnd + 1] != 0)
    return profile;
  std::vector<BYTE> inflated(largestColourProfile);
  std::string compressed = data.substr(nameEnd + 2);
  const DWORD size = FreeImage_ZLibUncompress(inflated.data(), DWORD(inflated.size()),
                                              reinterpret_cast<BYTE*>(&compressed[0]), DWORD(compressed.size()));
  if (size == 0) {
    profile.unreadable = true;
    return profile;
  }
  profile.bytes.assign(reinterpret_cast<const char*>(inflated.data()), size);
  return profile;
}

EmbeddedProfile pngEmbeddedProfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char signature[8];
  if (!in.read(signature, sizeof signature)) return EmbeddedProfile();
  uint32_t length = 0;
  // The chunks before the picture's data; the profile is among them when there is one.
  while (readNumber(in, length)) {
    char type[4];
    if (!in.read(type, 4)) break;
    const std::string name(type, 4);
    if (name == "IDAT" || name == "IEND") break;
    if (name == "iCCP") {
      // Compressed, a profile past the largest read is larger still.
      if (length > largestColourProfile) {
        EmbeddedProfile profile;
        profile.unreadable = true;
        return profile;
      }
      std::string data(length, '\0');
      if (!in.read(&data[0], length)) break;
      return inflateProfile(data);
    }
    in.seekg(std::streamoff(length) + 4, std::ios::cur);  // the data and its checksum
  }
  return EmbeddedProfile();
}
