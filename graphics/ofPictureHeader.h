// A picture file's size and pixel kind, read from its header before any pixel is decoded.
#pragma once

#include <FreeImage.h>

#include <string>

struct ofPictureHeader {
  unsigned width = 0;
  unsigned height = 0;
  unsigned bitsPerPixel = 0;
  FREE_IMAGE_TYPE type = FIT_UNKNOWN;
  FREE_IMAGE_COLOR_TYPE colorType = FIC_RGB;
};

// The shape of a bitmap, decoded or loaded header-only.
ofPictureHeader ofPictureHeaderOf(FIBITMAP* bitmap);

// Reads the header of a picture of the given format: through the decoder's header-only
// load where it has one, from the file's first bytes for GIF and WBMP. False when
// neither can, or when the header is not valid.
bool ofReadPictureHeader(FREE_IMAGE_FORMAT format, const std::string& path, ofPictureHeader& header);

// False when the file promises more bytes than it holds, in a place where the decoder
// takes memory for the promise before it finds out: a PNG chunk longer than the rest of
// the file (libpng allocates the chunk's length first, up to 2 GB). Such a file cannot
// decode. True for every other file.
bool ofPictureFitsItsFile(FREE_IMAGE_FORMAT format, const std::string& path);
