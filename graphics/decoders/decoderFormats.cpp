#include "decoderFormats.h"

#include "headers/heif.h"
#include "heifDecoding.h"
#include "heifLibrary.h"

void registerOurFormats() {
  registerHeifFormat();
}

const DecoderLibrary* decoderLibraryFor(FREE_IMAGE_FORMAT format) {
  static const DecoderLibrary libheif = {loadHeifLibrary, "libheif, which decodes HEIC and AVIF, could not be loaded"};
  if (format == FIF_UNKNOWN) return nullptr;
  if (format == heifFormat()) return &libheif;
  return nullptr;
}
