#include "ofPictureHeader.h"

#include "headers/pictureHeaderReaders.h"
#include "headers/pictureStructure.h"
#include "headers/signatures.h"
#include "ofConfinedDecode.h"
#include "ofSanitizer.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>

using HeaderReader = ofHeaderReading (*)(HeaderBytes& in, ofPictureHeader& header);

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

// What the confined child tells of a file, as plain numbers, checked by the parent before
// they become the record's: the format, whether it read the header, and the header.
struct IdentityMessage {
  int32_t format;
  uint32_t headerRead, width, height, bitsPerPixel, type, colorType;
};

// The limits of a child that identifies a file or reads its header alone: the header's
// metadata (profiles, directories, attributes) is within the file, so twice its size and
// 64 MiB; two seconds.
static ofDecodeLimits headerLimits(const std::string& path) {
  struct stat file;
  const size_t fileBytes = stat(path.c_str(), &file) == 0 ? size_t(file.st_size) : 0;
  ofDecodeLimits limits;
  limits.memoryBytes = (size_t(64) << 20) + 2 * fileBytes;
  limits.seconds = 2 * OF_SANITIZER_SLOWDOWN;
  return limits;
}

// The child's work: the format, by the decoder's signature tests and then by the name,
// unless it is given; and the header through the decoder's header-only load, where it has
// one: for a format given (our reader could not tell), or for one no reader of ours reads.
static IdentityMessage identifyInChild(const std::string& path, FREE_IMAGE_FORMAT given) {
  FREE_IMAGE_FORMAT format = given;
  if (format == FIF_UNKNOWN) format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
  IdentityMessage message = {format, 0, 0, 0, 0, 0, 0};
  const bool readable = format != FIF_UNKNOWN && FreeImage_FIFSupportsReading(format);
  const bool readHeader = given != FIF_UNKNOWN || ownReader(format) == nullptr;
  if (!readable || !readHeader || !FreeImage_FIFSupportsNoPixels(format)) return message;
  message.headerRead = 1;
  if (FIBITMAP* bitmap = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS)) {
    const ofPictureHeader read = ofPictureHeaderOf(bitmap);
    FreeImage_Unload(bitmap);
    message.width = read.width;
    message.height = read.height;
    message.bitsPerPixel = read.bitsPerPixel;
    message.type = uint32_t(read.type);
    message.colorType = uint32_t(read.colorType);
  }
  return message;
}

// Runs identifyInChild in a confined child: the decoder's identification and header-only
// load run its parsers (libtiff's directories, OpenEXR's attributes, the camera formats')
// on bytes from outside, so a file on which one hangs (an OpenEXR attribute list did, for
// ever) or crashes is a picture refused, and the program goes on. A header the decoder
// reads as no picture (a size of none) is left for the decode to judge.
static ofPictureIdentity identifyConfined(const std::string& path, FREE_IMAGE_FORMAT format) {
  IdentityMessage received = {};
  const ofDecodeReport report = ofDecodeConfined(
      [&](ofPixelOutlet& outlet) {
        const IdentityMessage message = identifyInChild(path, format);
        unsigned char* bytes = outlet.reserve(int(sizeof message), 1, 8);
        if (bytes == nullptr) return ofDecodeEnd::outOfMemory;
        memcpy(bytes, &message, sizeof message);
        return ofDecodeEnd::decoded;
      },
      headerLimits(path),
      [&](int w, int h, int bits) {
        const bool isMessage = w == int(sizeof received) && h == 1 && bits == 8;
        return isMessage ? reinterpret_cast<unsigned char*>(&received) : nullptr;
      });
  ofPictureIdentity identity;
  const bool told = report.end == ofDecodeEnd::decoded && received.format >= FIF_UNKNOWN &&
                    received.format < FreeImage_GetFIFCount() && received.type <= FIT_RGBAF &&
                    received.colorType <= FIC_CMYK;
  if (!told) {
    // It crashed, hung or ran away on the file, or told what no file is: the whole would
    // fare no better.
    identity.format = format != FIF_UNKNOWN ? format : FreeImage_GetFIFFromFilename(path.c_str());
    identity.headerRead = true;
    identity.header = ofHeaderReading::refused;
    return identity;
  }
  identity.format = FREE_IMAGE_FORMAT(received.format);
  identity.headerRead = received.headerRead != 0;
  if (identity.headerRead && received.width > 0 && received.height > 0) {
    identity.header = ofHeaderReading::read;
    identity.shape.width = received.width;
    identity.shape.height = received.height;
    identity.shape.bitsPerPixel = received.bitsPerPixel;
    identity.shape.type = FREE_IMAGE_TYPE(received.type);
    identity.shape.colorType = FREE_IMAGE_COLOR_TYPE(received.colorType);
  }
  return identity;
}

ofPictureIdentity ofIdentifyPicture(const std::string& path) {
  ofPictureIdentity identity;
  identity.format = formatBySignature(path);
  return identity.format != FIF_UNKNOWN ? identity : identifyConfined(path, FIF_UNKNOWN);
}

ofHeaderReading ofReadPictureHeader(FREE_IMAGE_FORMAT format, const std::string& path, ofPictureHeader& header,
                                    bool* pastBudget) {
  if (pastBudget != nullptr) *pastBudget = false;
  if (const HeaderReader reader = ownReader(format)) {
    HeaderBytes in(path);
    const ofHeaderReading reading = reader(in, header);
    if (pastBudget != nullptr) *pastBudget = reading != ofHeaderReading::read && in.pastBudget();
    // What our reader does not follow, the decoder's header-only load may.
    if (reading != ofHeaderReading::unknown || !FreeImage_FIFSupportsNoPixels(format)) return reading;
  } else if (!FreeImage_FIFSupportsNoPixels(format)) {
    return ofHeaderReading::unknown;
  }
  const ofPictureIdentity identity = identifyConfined(path, format);
  if (identity.header == ofHeaderReading::read) header = identity.shape;
  return identity.header;
}

bool ofPictureStructureIsSound(FREE_IMAGE_FORMAT format, const std::string& path, bool* pastBudget) {
  bool sound = true, walkPastBudget = false;
  switch (format) {
    case FIF_PNG:
    case FIF_MNG:
    case FIF_JNG:
      sound = chunksFitTheFile(path, walkPastBudget);
      break;
    case FIF_JPEG:
      sound = countJpegScans(path, OF_MAX_JPEG_SCANS) <= OF_MAX_JPEG_SCANS;
      break;
    default:
      break;
  }
  if (pastBudget != nullptr) *pastBudget = walkPastBudget;
  return sound;
}
