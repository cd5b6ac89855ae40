// What a picture may take: the memory its load holds at its peak, and the bounds of the
// child that decodes it or reads its header.
#pragma once

#include "ofDecodeReport.h"
#include "ofPictureHeader.h"
#include "textureFit.h"

#include <FreeImage.h>

#include <cstddef>
#include <string>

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

// What a load of a picture of this shape holds at once, in bytes: the decoder's bitmap
// with its working memory, then any conversion beside the bitmap, then the pixel buffer
// beside whichever bitmap is copied into it. SIZE_MAX when that does not fit a size_t.
size_t loadPeakBytes(const ofPictureHeader& shape);

// The same for the load the fit makes: a picture scaled to fit the textures is decoded
// at the decoder's reduction, then scaled beside that bitmap, and only the scaled
// picture's pixels are copied.
size_t loadPeakBytes(const ofPictureHeader& shape, const PictureFit& fit);

// Bounds for the child that decodes a picture: memory for its load's peak (`peakBytes`)
// with a margin and time that grows with its pixels; or, where its size is known only once
// decoded (shape null), what the process could still take and a fixed time.
ofDecodeLimits pictureDecodeLimits(const ofPictureHeader* shape, size_t peakBytes, size_t availableBytes);

// Bounds for the child that identifies a file or reads its header alone: the header's
// metadata (profiles, directories, attributes) is within the file, so twice its size and
// 64 MiB; two seconds.
ofDecodeLimits headerReadingLimits(const std::string& path);
