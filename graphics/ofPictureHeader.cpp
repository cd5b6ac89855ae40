#include "ofPictureHeader.h"

#include "headers/pictureHeaderReaders.h"
#include "headers/pictureStructure.h"
#include "ofConfinedDecode.h"
#include "ofSanitizer.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>

using HeaderReader = ofHeaderReading (*)(const std::string& path, ofPictureHeader& header);

// Our own readers: for the formats the decoder reads only whole, and for JPEG and PNG,
// whose headers are simple enough to read in the program, which spares most pictures the
// cost of a confined child for their header alone.
static HeaderReader ownReader(FREE_IMAGE_FORMAT format) {
  switch (format) {
    case FIF_JPEG: return readJpegHeader;
    case FIF_PNG: return readPngHeader;
    case FIF_GIF: return readGifHeader;
    case FIF_WBMP: return readWbmpHeader;
    case FIF_DDS: return readDdsHeader;
    case FIF_SGI: return readSgiHeader;
    case FIF_IFF: return readIffHeader;
    case FIF_PICT: return readPictHeader;
    case FIF_XBM: return readXbmHeader;
    case FIF_J2K: return readJ2kHeader;
    case FIF_JP2: return readJp2Header;
    case FIF_MNG: return readMngHeader;
    case FIF_KOALA: return readKoalaHeader;
    default: return nullptr;
  }
}

ofPictureHeader ofPictureHeaderOf(FIBITMAP* bitmap) {
  ofPictureHeader header;
  header.width = FreeImage_GetWidth(bitmap);
  header.height = FreeImage_GetHeight(bitmap);
  header.bitsPerPixel = FreeImage_GetBPP(bitmap);
  header.type = FreeImage_GetImageType(bitmap);
  header.colorType = FreeImage_GetColorType(bitmap);
  return header;
}

bool ofCanReadPictureHeader(FREE_IMAGE_FORMAT format) {
  return ownReader(format) != nullptr || FreeImage_FIFSupportsNoPixels(format);
}

// A header as the confined child sends it: plain numbers, checked by the parent before
// they become the record's.
struct HeaderMessage {
  uint32_t width, height, bitsPerPixel, type, colorType;
};

// The limits of a header-only load: the header's metadata (profiles, directories,
// attributes) is within the file, so twice its size and 64 MiB; two seconds.
static ofDecodeLimits headerLimits(const std::string& path) {
  struct stat file;
  const size_t fileBytes = stat(path.c_str(), &file) == 0 ? size_t(file.st_size) : 0;
  ofDecodeLimits limits;
  limits.memoryBytes = (size_t(64) << 20) + 2 * fileBytes;
  limits.seconds = 2 * OF_SANITIZER_SLOWDOWN;
  return limits;
}

// FreeImage's header-only load runs the format's own parser (libtiff's directories,
// OpenEXR's attributes, the PSD resources) on bytes from outside, so it runs confined as
// a decode does: a header on which the parser hangs (an OpenEXR attribute list did, for
// ever) or crashes is a picture refused, and the program goes on.
static ofHeaderReading readHeaderConfined(FREE_IMAGE_FORMAT format, const std::string& path, ofPictureHeader& header) {
  HeaderMessage received = {};
  const ofDecodeReport report = ofDecodeConfined(
      [&](ofPixelOutlet& outlet) {
        FIBITMAP* bitmap = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
        if (bitmap == nullptr) return ofDecodeEnd::refused;
        const ofPictureHeader read = ofPictureHeaderOf(bitmap);
        FreeImage_Unload(bitmap);
        const HeaderMessage message = {read.width, read.height, read.bitsPerPixel, uint32_t(read.type),
                                       uint32_t(read.colorType)};
        unsigned char* bytes = outlet.reserve(int(sizeof message), 1, 8);
        if (bytes == nullptr) return ofDecodeEnd::outOfMemory;
        memcpy(bytes, &message, sizeof message);
        return ofDecodeEnd::decoded;
      },
      headerLimits(path),
      [&](int w, int h, int bits) {
        const bool isHeader = w == int(sizeof received) && h == 1 && bits == 8;
        return isHeader ? reinterpret_cast<unsigned char*>(&received) : nullptr;
      });
  switch (report.end) {
    case ofDecodeEnd::decoded:
      if (received.type > FIT_RGBAF || received.colorType > FIC_CMYK) return ofHeaderReading::refused;
      header.width = received.width;
      header.height = received.height;
      header.bitsPerPixel = received.bitsPerPixel;
      header.type = FREE_IMAGE_TYPE(received.type);
      header.colorType = FREE_IMAGE_COLOR_TYPE(received.colorType);
      return ofHeaderReading::read;
    case ofDecodeEnd::refused:  // FreeImage reads no header of it alone: the decoder judges
      return ofHeaderReading::unknown;
    default:  // it crashed, hung or ran away on the header: the whole would fare no better
      return ofHeaderReading::refused;
  }
}

ofHeaderReading ofReadPictureHeader(FREE_IMAGE_FORMAT format, const std::string& path, ofPictureHeader& header) {
  if (const HeaderReader reader = ownReader(format)) {
    const ofHeaderReading reading = reader(path, header);
    // What our reader does not follow, the decoder's header-only load may.
    if (reading != ofHeaderReading::unknown || !FreeImage_FIFSupportsNoPixels(format)) return reading;
  } else if (!FreeImage_FIFSupportsNoPixels(format)) {
    return ofHeaderReading::unknown;
  }
  return readHeaderConfined(format, path, header);
}

bool ofPictureStructureIsSound(FREE_IMAGE_FORMAT format, const std::string& path) {
  switch (format) {
    case FIF_PNG:
    case FIF_MNG:
    case FIF_JNG:
      return chunksFitTheFile(path);
    case FIF_JPEG:
      return countJpegScans(path, OF_MAX_JPEG_SCANS) <= OF_MAX_JPEG_SCANS;
    default:
      return true;
  }
}
