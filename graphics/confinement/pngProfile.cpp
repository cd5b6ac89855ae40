#include "pngProfile.h"

#include <Poco/Exception.h>
#include <Poco/InflatingStream.h>

#include <cstdint>
#include <fstream>
#include <sstream>

// A chunk's 32-bit big-endian number; false at the file's end.
static bool readNumber(std::istream& in, uint32_t& number) {
  unsigned char bytes[4];
  if (!in.read(reinterpret_cast<char*>(bytes), 4)) return false;
  number = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  return true;
}

// The profile inflated from an iCCP chunk's data: its name (1 to 79 bytes), a zero, the
// compression method (0: zlib), then the compressed profile.
static EmbeddedProfile inflateProfile(const std::string& data) {
  EmbeddedProfile profile;
  const size_t nameEnd = data.find('\0');
  if (nameEnd == std::string::npos || nameEnd == 0 || nameEnd > 79 || nameEnd + 2 > data.size() ||
      data[nameEnd + 1] != 0)
    return profile;
  std::istringstream compressed(data.substr(nameEnd + 2));
  Poco::InflatingInputStream inflater(compressed, Poco::InflatingStreamBuf::STREAM_ZLIB);
  char buffer[16384];
  try {
    while (inflater.read(buffer, sizeof buffer) || inflater.gcount() > 0) {
      profile.bytes.append(buffer, size_t(inflater.gcount()));
      if (profile.bytes.size() > largestColourProfile) {
        profile.bytes.clear();
        profile.tooLarge = true;
        return profile;
      }
    }
  } catch (const Poco::Exception&) {
    // Data that does not inflate whole: what came of it is read as the profile, which a
    // profile cut short fails there.
  }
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
        profile.tooLarge = true;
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
