#include "pictureFootprint.h"

#include "ofMath.h"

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

ExpectedPixels expectedPixels(const ofPictureHeader& shape, const PictureFit& fit) {
  ExpectedPixels expected;
  const BytePixelPlan plan = bytePixelPlan(shape.type, shape.bitsPerPixel, shape.colorType);
  if (fit.width == 0 || !plan.possible) return expected;
  expected.width = int(fit.width);
  expected.height = int(fit.height);
  expected.bitsPerPixel = int(plan.bitsPerPixel);
  return expected;
}

// Bytes of a FreeImage bitmap: rows padded to whole 32-bit words.
static size_t bitmapBytes(unsigned w, unsigned h, unsigned bitsPerPixel) {
  const size_t rowBits = ofSaturatingProduct(w, bitsPerPixel);
  const size_t rowBytes = rowBits > SIZE_MAX - 31 ? SIZE_MAX : (rowBits + 31) / 32 * 4;
  return ofSaturatingProduct(rowBytes, h);
}

// What the decoder holds for a picture of w by h: its bitmap and its working memory.
static size_t decodedBytes(const ofPictureHeader& shape, unsigned w, unsigned h) {
  return ofSaturatingSum(bitmapBytes(w, h, shape.bitsPerPixel), shape.decoderWorkBytes);
}

size_t loadPeakBytes(const ofPictureHeader& shape) {
  const unsigned w = shape.width, h = shape.height;
  const size_t decoded = decodedBytes(shape, w, h);
  const BytePixelPlan plan = bytePixelPlan(shape.type, shape.bitsPerPixel, shape.colorType);
  if (!plan.possible) return decoded;
  const size_t buffer = ofSaturatingProduct(w, h, plan.bitsPerPixel / 8);
  if (!plan.converts) return ofSaturatingSum(decoded, buffer);
  const size_t converted = bitmapBytes(w, h, plan.bitsPerPixel);
  return std::max(ofSaturatingSum(decoded, converted), ofSaturatingSum(converted, buffer));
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
  if (plan.converts) peak = std::max(peak, ofSaturatingSum(bitmapBytes(decodedW, decodedH, shape.bitsPerPixel), bytePixels));
  const size_t buffer = ofSaturatingProduct(fitW, fitH, plan.bitsPerPixel / 8);
  // A JPEG that libjpeg reduced to the very size shown is not scaled again.
  if (decodedW == fitW && decodedH == fitH) return std::max(peak, ofSaturatingSum(bytePixels, buffer));
  // FreeImage scales across the rows first, into a bitmap of the new width and the old
  // height, then down the columns into the picture shown.
  const size_t across = bitmapBytes(fitW, decodedH, plan.bitsPerPixel);
  const size_t scaled = bitmapBytes(fitW, fitH, plan.bitsPerPixel);
  peak = std::max(peak, ofSaturatingSum(ofSaturatingSum(bytePixels, across), scaled));
  return std::max(peak, ofSaturatingSum(scaled, buffer));
}

size_t pixelBufferBytes(const ExpectedPixels& pixels) {
  return ofSaturatingProduct(unsigned(pixels.width), unsigned(pixels.height), unsigned(pixels.bitsPerPixel) / 8);
}

size_t textureStorageBytes(const ExpectedPixels& pixels, const ofTextureLimit& textures) {
  if (pixels.width <= 0 || pixels.height <= 0) return 0;
  const unsigned w = unsigned(textures.rectangle ? pixels.width : ofNextPow2(pixels.width));
  const unsigned h = unsigned(textures.rectangle ? pixels.height : ofNextPow2(pixels.height));
  return ofSaturatingProduct(w, h, pixels.bitsPerPixel == 8 ? 1u : 4u);
}

size_t loadNeedBytes(const ofPictureHeader& shape, const PictureFit& fit, const ofTextureLimit* textures) {
  const ExpectedPixels pixels = expectedPixels(shape, fit);
  const size_t received = pixelBufferBytes(pixels);
  const size_t whileDecoding = ofSaturatingSum(loadPeakBytes(shape, fit), received);
  if (textures == nullptr) return whileDecoding;
  return std::max(whileDecoding, ofSaturatingSum(received, textureStorageBytes(pixels, *textures)));
}
