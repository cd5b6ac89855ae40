#include "ofPictureReading.h"

#include "confinement/confinement.h"
#include "headers/heif.h"
#include "headers/jxl.h"
#include "headers/pictureHeaderReaders.h"
#include "headers/pictureStructure.h"
#include "headers/signatures.h"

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
    default: break;
  }
  if (format == FIF_UNKNOWN) return nullptr;
  if (format == heifFormat()) return readHeifHeader;
  if (format == jxlFormat()) return readJxlHeader;
  return nullptr;
}

bool ofCanReadPictureHeader(FREE_IMAGE_FORMAT format) {
  return ownReader(format) != nullptr || FreeImage_FIFSupportsNoPixels(format);
}

static bool hasReaderOfOurs(FREE_IMAGE_FORMAT format) {
  return ownReader(format) != nullptr;
}

// Runs the decoder's identification or header-only load in a confined child: they run its
// parsers (libtiff's directories, OpenEXR's attributes, the camera formats') on bytes from
// outside, so a file on which one hangs (an OpenEXR attribute list did, for ever) or
// crashes is a picture refused, and the program goes on.
static ofPictureIdentity identifyConfined(const std::string& path, FREE_IMAGE_FORMAT format) {
  HeaderRequest request;
  request.path = path;
  request.format = format;
  request.readInTheProgram = hasReaderOfOurs;
  ofPictureIdentity identity;
  runConfined(request, identity);
  return identity;
}

ofPictureIdentity ofIdentifyPicture(const std::string& path) {
  prepareDecoding();
  ofPictureIdentity identity;
  identity.format = formatBySignature(path);
  return identity.format != FIF_UNKNOWN ? identity : identifyConfined(path, FIF_UNKNOWN);
}

ofHeaderReading ofReadPictureHeader(FREE_IMAGE_FORMAT format, const std::string& path, ofPictureHeader& header,
                                    bool* pastBudget) {
  prepareDecoding();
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
