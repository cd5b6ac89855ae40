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
  // How the decoder names a bitmap of this depth (1, 4 or 8 bits) with this palette: grey
  // when its first 2^depth entries are grey and each rises (entry i is i) or falls (the
  // last entry's number less i); a 1-bit palette is grey when black then white, or white
  // then black. Anything else colours.
  FREE_IMAGE_COLOR_TYPE colorType(unsigned bitsPerPixel = 8) const;
};
