// A picture file's size and pixel kind, read from its header before any pixel is decoded,
// and what is known of a file once identified. How they are read is ofPictureReading.h.
#pragma once

#include <FreeImage.h>

#include <cstddef>
#include <string>

struct ofPictureHeader {
  unsigned width = 0;
  unsigned height = 0;
  unsigned bitsPerPixel = 0;
  FREE_IMAGE_TYPE type = FIT_UNKNOWN;
  FREE_IMAGE_COLOR_TYPE colorType = FIC_RGB;
  // Memory the decoder holds beside its bitmap while it decodes (JPEG 2000's 32-bit
  // samples, the row tables of a run-length SGI), in bytes.
  size_t decoderWorkBytes = 0;
};

// The shape of a bitmap, decoded or loaded header-only.
ofPictureHeader ofPictureHeaderOf(FIBITMAP* bitmap);

// What reading a picture's header told.
enum class ofHeaderReading {
  read,     // the header is in the record
  refused,  // the decoder would refuse the file, or never finish it: it is not worth decoding
  unknown,  // the header could not be read before decoding: the decoder is left to judge
};

// What is known of a file once identified: its format and, when the child that identified
// it could read it too, its header.
struct ofPictureIdentity {
  FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
  bool headerRead = false;  // header and shape say what the header is
  ofHeaderReading header = ofHeaderReading::unknown;
  ofPictureHeader shape;
};
