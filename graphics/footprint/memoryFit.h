// The size a picture is shown at when its load at the textures' fit would take more
// memory than is left: smaller still, as a photo frame with little memory shows a large
// photo rather than a white field. Decided here, once, in the program; the child is handed
// the limit it makes and fits the picture to it as it fits any other.
#pragma once

#include "ofPictureHeader.h"
#include "ofTexture.h"
#include "textureFit.h"

#include <FreeImage.h>

#include <cstddef>

// A fit for the memory left.
struct MemoryFit {
  PictureFit fit;         // width 0 when no size tried fits
  ofTextureLimit limit;   // the limit the load is fitted to: the fit's longer side
};

// The textures' fit (texturesFit, for textures) with both sides halved, once, twice or
// three times, the first whose load, its texture counted, needs no more than
// availableBytes: a JPEG is then decoded reduced by libjpeg by 1/2, 1/4 or 1/8, at a
// quarter, a sixteenth or a sixty-fourth of the memory. Past an eighth a side, a picture
// is too large for the machine rather than for the moment, and is refused.
MemoryFit fitToMemory(const ofPictureHeader& shape, FREE_IMAGE_FORMAT format, const PictureFit& texturesFit,
                      const ofTextureLimit& textures, size_t availableBytes);
