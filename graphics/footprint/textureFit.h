// The size a picture is shown at when it is larger than the textures that draw it: scaled
// down, keeping its shape, until its longer side is the largest a texture holds. The fit is
// decided here, once, for the check in the program and for the child that does it.
#pragma once

#include "ofPictureHeader.h"
#include "ofTexture.h"

#include <FreeImage.h>

// How a load brings a picture to the size it is shown at.
struct PictureFit {
  unsigned width = 0;             // shown, after any scaling; 0 when it cannot be drawn at any size
  unsigned height = 0;
  bool scaled = false;            // smaller than the picture: it was larger than the textures
  unsigned decoderReduction = 1;  // what the decoder itself divides each side by (libjpeg: 1, 2, 4 or 8)
  unsigned decodedWidth = 0;      // what the decoder gives, as shown, before the exact fit
  unsigned decodedHeight = 0;
};

// The fit of a picture of this shape (as shown) and format into the textures; null
// textures (an image drawn without one) keep every picture at its own size. A picture
// whose sides do not fit an int, or textures of no known size, cannot be drawn at all.
PictureFit fitToTextures(const ofPictureHeader& shape, FREE_IMAGE_FORMAT format, const ofTextureLimit* textures);

// The load flags that ask FreeImage's JPEG decoder to reduce a picture by libjpeg's own
// scaling while it decodes, to the smallest size that still covers the textures: 0 when
// no texture is used. A picture that fits is decoded whole whatever these say.
int jpegReductionFlags(const ofTextureLimit* textures);

// The stored size of a JPEG that FreeImage decoded reduced as those flags asked, as its
// file gives it (FreeImage keeps it beside the bitmap); the bitmap's own size otherwise.
void jpegStoredSize(FIBITMAP* bitmap, const ofTextureLimit* textures, unsigned& width, unsigned& height);
