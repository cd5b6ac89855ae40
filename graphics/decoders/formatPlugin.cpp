/*
 * Copies decoded rows into a new FreeImage bitmap, which the caller then owns, reordering rows and
 * colour bytes on the way.
 */
#include "formatPlugin.h"

FIBITMAP* bitmapFromRows(const uint8_t* rows, size_t stride, unsigned w, unsigned h, unsigned channels) {
  FIBITMAP* bitmap =
      FreeImage_Allocate(int(w), int(h), int(8 * channels), FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
  if (bitmap == nullptr) return nullptr;
  for (unsigned y = 0; y < h; y++) {
    const uint8_t* from = rows + size_t(y) * stride;
    BYTE* to = FreeImage_GetScanLine(bitmap, int(h - 1 - y));
    for (unsigned x = 0; x < w; x++, from += channels, to += channels) {
      to[FI_RGBA_RED] = from[0];
      to[FI_RGBA_GREEN] = from[1];
      to[FI_RGBA_BLUE] = from[2];
      if (channels == 4) to[FI_RGBA_ALPHA] = from[3];
    }
  }
  return bitmap;
}
