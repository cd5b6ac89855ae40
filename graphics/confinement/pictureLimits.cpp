#include "pictureLimits.h"

#include "ofMath.h"
#include "ofSanitizer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

BytePixelPlan bytePixelPlan(FREE_IMAGE_TYPE type, unsigned depth, FREE_IMAGE_COLOR_TYPE colorType) {
  switch (type) {
    case FIT_BITMAP: {
      const bool greyRamp = depth == 8 && colorType != FIC_PALETTE;
      if (depth == 24 || depth == 32 || greyRamp) return {true, false, depth};
      return {true, true, 24};
    }
    case FIT_RGB16:
    case FIT_RGBA16:
      return {true, true, 24};
    case FIT_UINT16:
    case FIT_FLOAT:
      return {true, true, 8};
    default:
      return {false, false, 0};
  }
}

// Bytes of a FreeImage bitmap: rows padded to whole 32-bit words.
static size_t bitmapBytes(unsigned w, unsigned h, unsigned bitsPerPixel) {
  const size_t rowBits = ofSaturatingProduct(w, bitsPerPixel);
  const size_t rowBytes = rowBits > SIZE_MAX - 31 ? SIZE_MAX : (rowBits + 31) / 32 * 4;
  return ofSaturatingProduct(rowBytes, h);
}

static size_t saturatingSum(size_t a, size_t b) {
  return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

// What the decoder holds for a picture of w by h: its bitmap and its working memory.
static size_t decodedBytes(const ofPictureHeader& shape, unsigned w, unsigned h) {
  return saturatingSum(bitmapBytes(w, h, shape.bitsPerPixel), shape.decoderWorkBytes);
}

size_t loadPeakBytes(const ofPictureHeader& shape) {
  const unsigned w = shape.width, h = shape.height;
  const size_t decoded = decodedBytes(shape, w, h);
  const BytePixelPlan plan = bytePixelPlan(shape.type, shape.bitsPerPixel, shape.colorType);
  if (!plan.possible) return decoded;
  const size_t buffer = ofSaturatingProduct(w, h, plan.bitsPerPixel / 8);
  if (!plan.converts) return saturatingSum(decoded, buffer);
  const size_t converted = bitmapBytes(w, h, plan.bitsPerPixel);
  return std::max(saturatingSum(decoded, converted), saturatingSum(converted, buffer));
}

size_t loadPeakBytes(const ofPictureHeader& shape, const PictureFit& fit) {
  if (!fit.scaled) return loadPeakBytes(shape);
  // Sides as stored: the scaling runs on the bitmap before it is turned upright.
  const bool sideways = ofTurnsSideways(shape.orientation);
  const unsigned decodedW = sideways ? fit.decodedHeight : fit.decodedWidth;
  const unsigned decodedH = sideways ? fit.decodedWidth : fit.decodedHeight;
  const unsigned fitW = sideways ? fit.height : fit.width, fitH = sideways ? fit.width : fit.height;
  // The decoder's working memory is gone once it has given its bitmap.
  const size_t decoded = decodedBytes(shape, decodedW, decodedH);
  const BytePixelPlan plan = bytePixelPlan(shape.type, shape.bitsPerPixel, shape.colorType);
  if (!plan.possible) return decoded;
  size_t peak = decoded;
  const size_t bytePixels = bitmapBytes(decodedW, decodedH, plan.bitsPerPixel);
  if (plan.converts) peak = std::max(peak, saturatingSum(bitmapBytes(decodedW, decodedH, shape.bitsPerPixel), bytePixels));
  // FreeImage scales across the rows first, into a bitmap of the new width and the old
  // height, then down the columns into the picture shown.
  const size_t across = bitmapBytes(fitW, decodedH, plan.bitsPerPixel);
  const size_t scaled = bitmapBytes(fitW, fitH, plan.bitsPerPixel);
  peak = std::max(peak, saturatingSum(saturatingSum(bytePixels, across), scaled));
  const size_t buffer = ofSaturatingProduct(fitW, fitH, plan.bitsPerPixel / 8);
  return std::max(peak, saturatingSum(scaled, buffer));
}

// Time for one decode, set for the slowest machine the viewer means to run on rather than
// this one: a picture that shows on a small board must not be lost to a deadline tuned to
// a fast machine. Here libjpeg decodes 12 megapixels in about 0.15 s (12 ns a pixel), and
// PNG, GIF and JPEG 2000 take up to five times that. An emulated arm64 machine was still
// decoding a 1600x1200 PNG when the deadline ended it at 2.38 s: well over a microsecond
// a pixel, a hundred times this machine. So 1.5 µs a pixel is the slowest pace, and the
// deadline is twice that, for a machine busy with other work, after 3 s to start the child
// and read the file. A decoder that hangs so costs 3 s on a small picture, 40 s on 12
// megapixels and two minutes at most, however many pixels its header declares; a picture
// whose size is known only once decoded gets 30 s.
static const double decodeStartSeconds = 3, decodeSecondsPerPixel = 3e-6, longestDecodeSeconds = 120,
                    unsizedDecodeSeconds = 30;

ofDecodeLimits pictureDecodeLimits(const ofPictureHeader* shape, size_t peakBytes, size_t availableBytes) {
  ofDecodeLimits limits;
  if (shape == nullptr) {
    limits.memoryBytes = availableBytes;
    limits.seconds = unsizedDecodeSeconds * OF_SANITIZER_SLOWDOWN;
    return limits;
  }
  // The load's peak, with room for what the decoder and its libraries hold beside their
  // bitmaps (tables, row buffers): a quarter more and 64 MiB.
  const size_t margin = peakBytes / 4 + (size_t(64) << 20);
  limits.memoryBytes = saturatingSum(peakBytes, margin);
  const double pixels = double(shape->width) * double(shape->height);
  limits.seconds =
      OF_SANITIZER_SLOWDOWN * std::min(longestDecodeSeconds, decodeStartSeconds + pixels * decodeSecondsPerPixel);
  return limits;
}

ofDecodeLimits headerReadingLimits(const std::string& path) {
  struct stat file;
  const size_t fileBytes = stat(path.c_str(), &file) == 0 ? size_t(file.st_size) : 0;
  ofDecodeLimits limits;
  limits.memoryBytes = saturatingSum(size_t(64) << 20, ofSaturatingProduct(2, fileBytes));
  limits.seconds = 2 * OF_SANITIZER_SLOWDOWN;
  return limits;
}
