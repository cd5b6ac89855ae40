#include "tiffProfile.h"

#include "headers/headerBytes.h"
#include "headers/tiffDirectory.h"

#include <fcntl.h>
#include <unistd.h>

// The profile's tag.
static const unsigned profileTag = 34675;

EmbeddedProfile tiffEmbeddedProfile(const std::string& path) {
  EmbeddedProfile profile;
  HeaderBytes in(path);
  const TiffEntry entry = firstDirectoryEntry(in, profileTag);
  if (!entry.found) return profile;
  if (entry.count == 0 || entry.count > largestColourProfile) {
    profile.unreadable = true;
    return profile;
  }
  // Read apart from the directory's walk, whose budget is a header's: a profile may be larger.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  profile.bytes.resize(size_t(entry.count));
  if (fd < 0 || !readFileAt(fd, entry.valuesAt, &profile.bytes[0], profile.bytes.size())) {
    profile.bytes.clear();
    profile.unreadable = true;
  }
  if (fd >= 0) close(fd);
  return profile;
}
