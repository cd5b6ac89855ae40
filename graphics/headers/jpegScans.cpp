// Counts a JPEG's scans by walking its markers, without decoding: each segment carries its
// length; after a scan's header comes its entropy-coded data, which ends at the first
// marker that is neither a stuffed 0xFF (FF 00) nor a restart (FF D0 to FF D7). A
// sequential picture whose first scan holds all its components is whole after that
// scan, and the decoder stops with an error at any further one: the walk stops there
// too, which spares reading the data of every ordinary JPEG.
#include "pictureStructure.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

// A file mapped for reading; empty when it cannot be.
class MappedFile {
public:
  explicit MappedFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && info.st_size > 0) {
      void* mapped = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (mapped != MAP_FAILED) data_ = static_cast<const unsigned char*>(mapped), size_ = size_t(info.st_size);
    }
    if (fd >= 0) close(fd);
  }
  ~MappedFile() {
    if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const unsigned char* begin() const { return data_; }
  const unsigned char* end() const { return data_ + size_; }

private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// Past the entropy-coded data that starts at `at`: the FF of the next marker, or the end.
static const unsigned char* pastEntropyCodedData(const unsigned char* at, const unsigned char* end) {
  for (;;) {
    at = static_cast<const unsigned char*>(memchr(at, 0xFF, size_t(end - at)));
    if (at == nullptr || at + 1 >= end) return end;
    const unsigned char code = at[1];
    if (code != 0x00 && code != 0xFF && (code < 0xD0 || code > 0xD7)) return at;
    at += code == 0xFF ? 1 : 2;  // FF FF is fill before a marker: look again from the second FF
  }
}

// How far into a file the scans are counted. A progressive picture's scans are spread over
// all of its data, so the walk reads more than a header does: 16 MiB holds the whole of a
// progressive photo of some fifty megapixels, and takes a few milliseconds to walk. Scans
// past it are left to the decoder, whose deadline bounds a file of endless scans.
static const size_t mostScanBytes = size_t(16) << 20;

size_t countJpegScans(const std::string& path, size_t stopAfter) {
  const MappedFile file(path);
  const unsigned char* at = file.begin();
  const unsigned char* end = file.end();
  if (at == nullptr || end - at < 2 || at[0] != 0xFF || at[1] != 0xD8) return 0;
  if (size_t(end - at) > mostScanBytes) end = at + mostScanBytes;
  at += 2;
  size_t scans = 0;
  bool sequential = false;
  unsigned components = 0;
  while (end - at >= 2 && scans <= stopAfter) {
    if (at[0] != 0xFF) return scans;  // not a marker: the decoder stops here too
    const unsigned char code = at[1];
    at += 2;
    if (code == 0xFF) {  // fill
      at--;
      continue;
    }
    if (code == 0xD9) break;                                  // the end of the picture
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // markers without a segment
    if (end - at < 2) break;
    const size_t length = size_t(at[0]) << 8 | at[1];
    if (length < 2 || length > size_t(end - at)) break;
    if ((code == 0xC0 || code == 0xC1) && length >= 8) {  // a sequential frame: precision, size, components
      sequential = true;
      components = at[7];
    }
    if (code == 0xDA) {
      scans++;
      if (sequential && length >= 3 && at[2] == components) return scans;
      at = pastEntropyCodedData(at + length, end);
      continue;
    }
    at += length;
  }
  return scans;
}
