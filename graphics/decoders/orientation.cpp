/*
 * Takes a picture's orientation from the file itself for a TIFF, and from the bitmap's EXIF
 * metadata otherwise.
 */
#include "orientation.h"

#include "headers/exif.h"
#include "headers/headerBytes.h"

unsigned orientationOf(FREE_IMAGE_FORMAT format, const std::string& path, FIBITMAP* bitmap) {
  if (format == FIF_TIFF) {
    HeaderBytes in(path);
    return readTiffOrientation(in);
  }
  FITAG* tag = nullptr;
  if (!FreeImage_GetMetadata(FIMD_EXIF_MAIN, bitmap, "Orientation", &tag) || tag == nullptr) return 1;
  // The value is read below as a single WORD, so other types and counts are turned away first.
  if (FreeImage_GetTagType(tag) != FIDT_SHORT || FreeImage_GetTagCount(tag) != 1) return 1;
  const unsigned orientation = *static_cast<const WORD*>(FreeImage_GetTagValue(tag));
  // A stored 0 or 9 gives 1.
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}
