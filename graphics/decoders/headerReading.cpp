/*
 * Works out a file's format and, where allowed, its size and kind without decoding pixels.
 * identifyingWork packs the arguments and path into a request; identifyAsAsked unpacks them and
 * runs identifyInto, which sends a flat IdentityAnswer through the outlet. identityOf then checks
 * that answer's ranges before casting its numbers to FreeImage's enums.
 */
#include "headerReading.h"

#include "orientation.h"

#include <cstring>

ofDecodeEnd identifyInto(const std::string& path, FREE_IMAGE_FORMAT given, bool (*ours)(FREE_IMAGE_FORMAT),
                         ChildOutlet& outlet) {
  FREE_IMAGE_FORMAT format = given;
  if (format == FIF_UNKNOWN) format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
  // Orientation starts at 1, not 0, since identityOf refuses anything outside 1 to 8, and an
  // answer without a header must still pass.
  IdentityAnswer answer = {format, 0, 0, 0, 0, 0, 0, 1};
  const bool readable = format != FIF_UNKNOWN && FreeImage_FIFSupportsReading(format);
  // ours is called only when no format was given, and then even with FIF_UNKNOWN.
  const bool readHeader = given != FIF_UNKNOWN || !ours(format);
  if (readable && readHeader && FreeImage_FIFSupportsNoPixels(format)) {
    // Set before the load: if that fails, the sizes stay 0 and identityOf reports the header as
    // unknown.
    answer.headerRead = 1;
    if (FIBITMAP* bitmap = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS)) {
      const ofPictureHeader read = ofShownAs(ofPictureHeaderOf(bitmap), orientationOf(format, path, bitmap));
      FreeImage_Unload(bitmap);
      answer.width = read.width;
      answer.height = read.height;
      answer.bitsPerPixel = read.bitsPerPixel;
      answer.type = uint32_t(read.type);
      answer.colorType = uint32_t(read.colorType);
      answer.orientation = read.orientation;
    }
  }
  // Sent even when no format was found; that counts as decoded, not as a failure.
  outlet.answer(&answer, sizeof answer);
  return ofDecodeEnd::decoded;
}

// An identification's arguments as they travel, before the path. The reader test is an
// address of the program's, which its child shares.
struct IdentifyArguments {
  int32_t given;
  bool (*ours)(FREE_IMAGE_FORMAT);
};

static ofDecodeEnd identifyAsAsked(const std::string& request, ChildOutlet& outlet) {
  IdentifyArguments arguments;
  std::string path;
  if (!argumentsOf(request, arguments, path)) return ofDecodeEnd::refused;
  return identifyInto(path, FREE_IMAGE_FORMAT(arguments.given), arguments.ours, outlet);
}

ChildWork identifyingWork(const std::string& path, FREE_IMAGE_FORMAT given, bool (*ours)(FREE_IMAGE_FORMAT)) {
  IdentifyArguments arguments;
  // The struct travels as raw bytes, so any padding between its two fields is zeroed too.
  memset(&arguments, 0, sizeof arguments);
  arguments.given = int32_t(given);
  arguments.ours = ours;
  return workOnPath(identifyAsAsked, arguments, path);
}

bool identityOf(const IdentityAnswer& answer, ofPictureIdentity& identity) {
  // FIF_UNKNOWN is -1 and passes, as an unidentified file is a valid answer; -2 does not.
  if (answer.format < FIF_UNKNOWN || answer.format >= FreeImage_GetFIFCount() || answer.type > FIT_RGBAF ||
      answer.colorType > FIC_CMYK || answer.orientation < 1 || answer.orientation > 8)
    return false;
  identity.format = FREE_IMAGE_FORMAT(answer.format);
  identity.headerRead = answer.headerRead != 0;
  identity.header = ofHeaderReading::unknown;
  // A header the decoder reads as no picture (a size of none) is left for the decode to judge.
  if (identity.headerRead && answer.width > 0 && answer.height > 0) {
    identity.header = ofHeaderReading::read;
    identity.shape.width = answer.width;
    identity.shape.height = answer.height;
    identity.shape.bitsPerPixel = answer.bitsPerPixel;
    identity.shape.type = FREE_IMAGE_TYPE(answer.type);
    identity.shape.colorType = FREE_IMAGE_COLOR_TYPE(answer.colorType);
    identity.shape.orientation = answer.orientation;
  }
  return true;
}
