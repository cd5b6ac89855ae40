// How the decoder judges an 8-bit bitmap's palette, for readers that learn the palette
// from the header.
#pragma once

#include <FreeImage.h>

#include <array>
#include <cstddef>

// 256 entries of red, green and blue.
struct Palette {
  std::array<unsigned char, 256 * 3> rgb{};

  // A rising grey ramp: the palette the decoders start from before a file's colours.
  static Palette greyRamp();
  void set(size_t index, unsigned char red, unsigned char green, unsigned char blue);
  // A rising or falling grey ramp of all 256 entries makes a grey picture; anything else colours.
  FREE_IMAGE_COLOR_TYPE colorType() const;
};
