#include "textureFit.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

// The longest side of an image that textures of this kind hold: the storage's largest
// side, or for power-of-two storage the largest power of two within it.
static unsigned largestImageSide(const ofTextureLimit& textures) {
  if (textures.largestSide <= 0) return 0;
  if (textures.rectangle) return unsigned(textures.largestSide);
  unsigned side = 1;
  while (side <= unsigned(textures.largestSide) / 2) side *= 2;
  return side;
}

// One side scaled by side/longer, rounded to the nearest pixel and never below one, so
// that a panorama a pixel high stays a pixel high.
static unsigned scaledSide(unsigned length, unsigned side, unsigned longer) {
  return std::max(1u, unsigned((uint64_t(length) * side + longer / 2) / longer));
}

// The reduction FreeImage's JPEG decoder takes when asked for `requested` pixels a side:
// the largest of libjpeg's 1/2, 1/4 and 1/8 whose picture still has its longer side at
// least that long, so an exact fit after it only ever shrinks.
static unsigned jpegReduction(unsigned longer, unsigned requested) {
  const double scale = double(longer) / double(requested);
  return scale >= 8 ? 8 : scale >= 4 ? 4 : scale >= 2 ? 2 : 1;
}

// libjpeg's size for a side reduced by 1/d: rounded up.
static unsigned reducedSide(unsigned length, unsigned reduction) {
  return (length + reduction - 1) / reduction;
}

PictureFit fitToTextures(const ofPictureHeader& shape, FREE_IMAGE_FORMAT format, const ofTextureLimit* textures) {
  PictureFit fit;
  if (shape.width == 0 || shape.height == 0 || shape.width > INT_MAX || shape.height > INT_MAX) return fit;
  fit.width = fit.decodedWidth = shape.width;
  fit.height = fit.decodedHeight = shape.height;
  if (textures == nullptr || textures->allows(int(shape.width), int(shape.height))) return fit;
  const unsigned side = largestImageSide(*textures);
  if (side == 0) return PictureFit();
  const unsigned longer = std::max(shape.width, shape.height);
  fit.width = scaledSide(shape.width, side, longer);
  fit.height = scaledSide(shape.height, side, longer);
  fit.scaled = true;
  if (format == FIF_JPEG && jpegReductionFlags(textures) != 0) {
    fit.decoderReduction = jpegReduction(longer, side);
    fit.decodedWidth = reducedSide(shape.width, fit.decoderReduction);
    fit.decodedHeight = reducedSide(shape.height, fit.decoderReduction);
  }
  return fit;
}

int jpegReductionFlags(const ofTextureLimit* textures) {
  const unsigned side = textures != nullptr ? largestImageSide(*textures) : 0;
  // The size asked for is the flags' upper 16 bits; no JPEG is larger than that anyway.
  if (side == 0 || side > 0xFFFF) return 0;
  return int(side << 16);
}

// A number FreeImage wrote into a bitmap's comments; 0 when there is none.
static unsigned commentNumber(FIBITMAP* bitmap, const char* key) {
  FITAG* tag = nullptr;
  if (!FreeImage_GetMetadata(FIMD_COMMENTS, bitmap, key, &tag) || FreeImage_GetTagType(tag) != FIDT_ASCII) return 0;
  const char* text = static_cast<const char*>(FreeImage_GetTagValue(tag));
  if (text == nullptr || FreeImage_GetTagLength(tag) == 0 || text[FreeImage_GetTagLength(tag) - 1] != '\0') return 0;
  const unsigned long number = strtoul(text, nullptr, 10);
  return number <= UINT_MAX ? unsigned(number) : 0;
}

void jpegStoredSize(FIBITMAP* bitmap, const ofTextureLimit* textures, unsigned& width, unsigned& height) {
  width = FreeImage_GetWidth(bitmap);
  height = FreeImage_GetHeight(bitmap);
  const int flags = jpegReductionFlags(textures);
  if (flags == 0) return;
  const unsigned fileWidth = commentNumber(bitmap, "OriginalJPEGWidth");
  const unsigned fileHeight = commentNumber(bitmap, "OriginalJPEGHeight");
  if (fileWidth == 0 || fileHeight == 0) return;
  // Taken only when it is the size this bitmap was reduced from, as the decoder reduces.
  const unsigned reduction = jpegReduction(std::max(fileWidth, fileHeight), unsigned(flags) >> 16);
  if (reduction == 1 || reducedSide(fileWidth, reduction) != width || reducedSide(fileHeight, reduction) != height)
    return;
  width = fileWidth;
  height = fileHeight;
}
