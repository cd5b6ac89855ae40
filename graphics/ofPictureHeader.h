// A picture file's size and pixel kind, read from its header before any pixel is decoded,
// and what is known of a file once identified. How they are read is ofPictureReading.h.
#pragma once

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A picture's size is as it is shown: a photo stored on its side, with an orientation
// tag that says so, has its width and height turned.
struct ofPictureHeader {
  unsigned width = 0;
  unsigned height = 0;
  // How the stored pixels are turned to be shown upright, as EXIF's Orientation tag says:
  // 1 as stored; 2 mirrored; 3 turned half round; 4 flipped; 5 mirrored across the
  // diagonal; 6 turned a quarter clockwise; 7 mirrored across the other diagonal; 8 turned
  // a quarter anticlockwise.
  unsigned orientation = 1;
  unsigned bitsPerPixel = 0;
  FREE_IMAGE_TYPE type = FIT_UNKNOWN;
  FREE_IMAGE_COLOR_TYPE colorType = FIC_RGB;
  // Memory the decoder holds beside its bitmap while it decodes (a progressive JPEG's
  // coefficients, JPEG 2000's 32-bit samples, the row tables of a run-length SGI), in bytes.
  size_t decoderWorkBytes = 0;
  // The fewest bytes a file could hold this picture in, coded as its header says it is
  // (its coding at its best); 0 where the coding sets no such bound.
  uint64_t leastFileBytes = 0;
};

// Whether an orientation turns a picture on its side: its width shown is its stored height.
inline bool ofTurnsSideways(unsigned orientation) {
  return orientation >= 5 && orientation <= 8;
}

// The shape of a bitmap, decoded or loaded header-only, as it is stored.
ofPictureHeader ofPictureHeaderOf(FIBITMAP* bitmap);

// A stored shape as it is shown under an orientation: width and height turned for 5 to 8.
ofPictureHeader ofShownAs(ofPictureHeader stored, unsigned orientation);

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
