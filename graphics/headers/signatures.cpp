// The decoder identifies a file by asking each format in turn, in the order of their
// numbers, and takes the first that claims it; some claim by heuristics (Targa by its
// header's fields or a footer at the end of the file, camera formats by a parser that
// reads much of the file). So a signature names a format here only where no format asked
// before it could claim a file that starts so: the formats numbered before Targa by their
// signatures alone, the others also only when the file does not end in Targa's footer.
// The camera formats' parser is asked after every format named here; WebP and JPEG XR,
// asked after it, are left to the confined child. HEIF and JPEG XL, formats of our own
// registered after all of the decoder's, are named by HEIF's ftyp box's brand and by
// JPEG XL's signature (FF 0A, or its container's first box); no format of the decoder's
// starts so.
#include "signatures.h"

#include "headerBytes.h"
#include "heif.h"
#include "jxl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

struct Signature {
  const char* bytes;
  size_t length;
  FREE_IMAGE_FORMAT format;
};

#define SIGNATURE(text, format) {text, sizeof text - 1, format}

const Signature signatures[] = {
    SIGNATURE("BM", FIF_BMP),
    SIGNATURE("BA", FIF_BMP),
    SIGNATURE("\xFF\xD8", FIF_JPEG),
    SIGNATURE("\x8BJNG\r\n\x1A\n", FIF_JNG),
    SIGNATURE("\x8AMNG\r\n\x1A\n", FIF_MNG),
    SIGNATURE("\x89PNG\r\n\x1A\n", FIF_PNG),
    SIGNATURE("\x59\xA6\x6A\x95", FIF_RAS),
    SIGNATURE("II*\0", FIF_TIFF),
    SIGNATURE("MM\0*", FIF_TIFF),
    SIGNATURE("8BPS", FIF_PSD),
    SIGNATURE("#define", FIF_XBM),
    SIGNATURE("GIF87a", FIF_GIF),
    SIGNATURE("GIF89a", FIF_GIF),
    SIGNATURE("#?", FIF_HDR),
    SIGNATURE("\x01\xDA", FIF_SGI),
    SIGNATURE("\x76\x2F\x31\x01", FIF_EXR),
    SIGNATURE("\xFF\x4F", FIF_J2K),
    SIGNATURE("\0\0\0\x0CjP  \r\n\x87\n", FIF_JP2),
    SIGNATURE("PF", FIF_PFM),
    SIGNATURE("Pf", FIF_PFM),
};

#undef SIGNATURE

// Enough for every signature and a HEIF file's brands.
const size_t headBytes = heifStartBytes;
// A Targa file may end in a footer whose last 18 bytes start with this.
const char targaFooter[] = "TRUEVISION-XFILE";
const size_t footerBytes = 18;

// An IFF file's FORM, of the two types the decoder reads.
bool isIffForm(const char* head, size_t length) {
  return length >= 12 && memcmp(head, "FORM", 4) == 0 &&
         (memcmp(head + 8, "ILBM", 4) == 0 || memcmp(head + 8, "PBM ", 4) == 0);
}

}  // namespace

FREE_IMAGE_FORMAT formatBySignature(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FIF_UNKNOWN;
  struct stat info;
  char head[headBytes] = {}, tail[footerBytes] = {};
  size_t length = 0;
  bool targaFooterAtEnd = false;
  if (fstat(fd, &info) == 0) {
    length = size_t(std::min<off_t>(info.st_size, off_t(headBytes)));
    if (!readFileAt(fd, 0, head, length)) length = 0;
    targaFooterAtEnd = info.st_size >= off_t(footerBytes) &&
                       readFileAt(fd, uint64_t(info.st_size) - footerBytes, tail, footerBytes) &&
                       memcmp(tail, targaFooter, sizeof targaFooter - 1) == 0;
  }
  close(fd);

  FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
  if (isIffForm(head, length)) format = FIF_IFF;
  if (isHeifStart(reinterpret_cast<const unsigned char*>(head), length)) format = heifFormat();
  if (isJxlStart(reinterpret_cast<const unsigned char*>(head), length)) format = jxlFormat();
  for (const Signature& signature : signatures)
    if (format == FIF_UNKNOWN && length >= signature.length && memcmp(head, signature.bytes, signature.length) == 0)
      format = signature.format;
  return format > FIF_TARGA && targaFooterAtEnd ? FIF_UNKNOWN : format;
}
