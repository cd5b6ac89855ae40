/*
 * Ties the HEIF and JPEG XL decoders to one registration call, one membership test and one lookup
 * of the library each needs.
 */
#include "decoderFormats.h"

#include "headers/heif.h"
#include "headers/jxl.h"
#include "heifDecoding.h"
#include "heifLibrary.h"
#include "jxlDecoding.h"
#include "jxlLibrary.h"

void registerOurFormats() {
  registerHeifFormat();
  registerJxlFormat();
}

bool isOurFormat(FREE_IMAGE_FORMAT format) {
  // FIF_UNKNOWN is ruled out first, so it cannot match even if a format lookup were to give that
  // value.
  return format != FIF_UNKNOWN && (format == heifFormat() || format == jxlFormat());
}

const DecoderLibrary* decoderLibraryFor(FREE_IMAGE_FORMAT format) {
  static const DecoderLibrary libheif = {loadHeifLibrary, "libheif, which decodes HEIC and AVIF, could not be loaded"};
  static const DecoderLibrary libjxl = {loadJxlLibrary, "libjxl, which decodes JPEG XL, could not be loaded"};
  if (format == FIF_UNKNOWN) return nullptr;
  if (format == heifFormat()) return &libheif;
  if (format == jxlFormat()) return &libjxl;
  return nullptr;
}
