#include "ofPixels.h"

#include "ofPictureHeap.h"

#include <cstddef>
#include <new>
#include <utility>

bool ofAllocatePixels(ofPixels& pix, int w, int h, int bpp) {
  if (pix.bAllocated && pix.width == w && pix.height == h && pix.bitsPerPixel == bpp) return true;

  // Sized in size_t: a 30000 by 30000 RGB picture is 2.7 GB, beyond an int. The new buffer
  // is had before the old one goes, so a failure leaves the record as it was.
  const size_t bytes = size_t(w) * size_t(h) * size_t(bpp / 8);
  unsigned char* buffer = new (std::nothrow) unsigned char[bytes];
  if (buffer == nullptr) return false;
  // The first touch of fresh memory costs per page, and a picture's buffer is touched whole
  // as soon as it is filled.
  ofPreferHugePages(buffer, bytes);

  ofFreePixels(pix);
  pix.width = w;
  pix.height = h;
  pix.bitsPerPixel = bpp;
  pix.bytesPerPixel = bpp / 8;
  switch (bpp) {
    case 24:
      pix.glDataType = GL_RGB;
      pix.ofImageType = OF_IMAGE_TYPE_RGB;
      break;
    case 32:
      pix.glDataType = GL_RGBA;
      pix.ofImageType = OF_IMAGE_TYPE_RGBA;
      break;
    case 8:
      pix.glDataType = GL_LUMINANCE;
      pix.ofImageType = OF_IMAGE_TYPE_GREY;
      break;
  }
  pix.pixels = buffer;
  pix.bAllocated = true;
  return true;
}

void ofSwapRgb(ofPixels& pix) {
  if (pix.bitsPerPixel == 8) return;
  const size_t step = size_t(pix.bitsPerPixel / 8);
  const size_t count = size_t(pix.width) * size_t(pix.height);
  unsigned char* pixel = pix.pixels;
  for (size_t i = 0; i < count; i++, pixel += step) std::swap(pixel[0], pixel[2]);
}

void ofFreePixels(ofPixels& pix) {
  if (pix.bAllocated) delete[] pix.pixels;
  pix = ofPixels();
}
