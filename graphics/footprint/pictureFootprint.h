// What a picture's load takes: the memory it holds at its peak, from its header alone, as
// the load happens (whole, or decoded reduced and scaled to fit the textures). The check
// judges a picture by it before any decoder runs, and the child's limits are set from it.
#pragma once

#include "ofPictureHeader.h"
#include "ofTexture.h"
#include "textureFit.h"

#include <FreeImage.h>

#include <cstddef>

// How a decoded picture reaches pixels that can be copied byte for byte: 8-bit grey (a
// grey ramp), or 24- or 32-bit with 8-bit channels, as it is or through a conversion.
// Pictures of other depths become 24-bit RGB; 16-bit and float grey become 8-bit grey.
// Float colour, 32-bit integer and complex samples have no such way.
struct BytePixelPlan {
  bool possible;
  bool converts;
  unsigned bitsPerPixel;  // of the bitmap whose pixels are copied
};

BytePixelPlan bytePixelPlan(FREE_IMAGE_TYPE type, unsigned depth, FREE_IMAGE_COLOR_TYPE colorType);

// The pixels a load of a picture brings, as its header foretells them: none (all 0) where
// the picture cannot be drawn or its samples have no byte pixels.
struct ExpectedPixels {
  int width = 0, height = 0, bitsPerPixel = 0;
};

// The pixels a picture of this shape (as shown) arrives as at this fit: the fitted size, in
// the depth its byte pixels have.
ExpectedPixels expectedPixels(const ofPictureHeader& shape, const PictureFit& fit);

// What a load of a picture of this shape holds at once, in bytes: the decoder's bitmap
// with its working memory, then any conversion beside the bitmap, then the pixel buffer
// beside whichever bitmap is copied into it. SIZE_MAX when that does not fit a size_t.
size_t loadPeakBytes(const ofPictureHeader& shape);

// The same for the load the fit makes: a picture scaled to fit the textures is decoded
// at the decoder's reduction, then scaled beside that bitmap, and only the scaled
// picture's pixels are copied.
size_t loadPeakBytes(const ofPictureHeader& shape, const PictureFit& fit);

// The bytes of the pixel buffer those pixels arrive in.
size_t pixelBufferBytes(const ExpectedPixels& pixels);

// What the texture an image makes of those pixels holds, as OpenGL stores it: the image's
// size, or its sides rounded up to powers of two, four bytes a texel for colour (three
// channels are padded to four) and one for grey. A software renderer (Mesa's llvmpipe)
// and a board's GPU that shares the system's memory (a Raspberry Pi's) hold it in main
// memory, so it is counted there whatever the GPU.
size_t textureStorageBytes(const ExpectedPixels& pixels, const ofTextureLimit& textures);

// What a load takes of the memory left, at this fit, across the program and its child:
// the child's peak (loadPeakBytes) beside the program's buffer that the pixels arrive in,
// which the program takes while the child works; or once the child is gone, that buffer
// with the texture made of it (null textures: none is made).
size_t loadNeedBytes(const ofPictureHeader& shape, const PictureFit& fit, const ofTextureLimit* textures);
