// A decoded picture in main memory.
#pragma once

#include "ofConstants.h"

// Height rows of width pixels, top row first, rows packed with no gap. Bytes within a
// pixel: grey; or red, green, blue; or red, green, blue, alpha.
class ofPixels {
public:
  unsigned char* pixels = nullptr;  // owned while bAllocated; array new and array delete
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;  // 8, 24 or 32; 0 when empty
  int bytesPerPixel = 0;
  GLint glDataType = GL_LUMINANCE;
  int ofImageType = OF_IMAGE_TYPE_NONE;
  bool bAllocated = false;
};

// Gives pix a buffer for w by h pixels of bpp bits (8, 24 or 32), keeping the one it has
// when size and depth match. Fails, leaving pix untouched, when the buffer cannot be had.
bool ofAllocatePixels(ofPixels& pix, int w, int h, int bpp);

// Exchanges the first and third byte of every pixel of a 24- or 32-bit record: the
// decoder's blue-green-red to red-green-blue. Nothing for an 8-bit one.
void ofSwapRgb(ofPixels& pix);

// Frees pix's buffer, if it owns one; back to an empty record.
void ofFreePixels(ofPixels& pix);
