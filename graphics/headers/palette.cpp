#include "palette.h"

#include <algorithm>

Palette Palette::greyRamp() {
  Palette ramp;
  for (size_t i = 0; i < 256; i++) ramp.set(i, (unsigned char)i, (unsigned char)i, (unsigned char)i);
  return ramp;
}

void Palette::set(size_t index, unsigned char red, unsigned char green, unsigned char blue) {
  if (index >= 256) return;
  rgb[index * 3] = red;
  rgb[index * 3 + 1] = green;
  rgb[index * 3 + 2] = blue;
}

FREE_IMAGE_COLOR_TYPE Palette::colorType(unsigned bitsPerPixel) const {
  if (bitsPerPixel == 1) {
    const auto isGrey = [this](size_t index, unsigned char level) {
      return rgb[index * 3] == level && rgb[index * 3 + 1] == level && rgb[index * 3 + 2] == level;
    };
    if (isGrey(0, 0) && isGrey(1, 255)) return FIC_MINISBLACK;
    return isGrey(0, 255) && isGrey(1, 0) ? FIC_MINISWHITE : FIC_PALETTE;
  }
  const size_t colours = size_t(1) << std::min(bitsPerPixel, 8u);
  bool rising = true;
  for (size_t i = 0; i < colours; i++) {
    const unsigned char* entry = &rgb[i * 3];
    if (entry[0] != entry[1] || entry[1] != entry[2]) return FIC_PALETTE;
    if (entry[0] == i) continue;
    if (entry[0] != colours - 1 - i) return FIC_PALETTE;
    rising = false;
  }
  return rising ? FIC_MINISBLACK : FIC_MINISWHITE;
}
