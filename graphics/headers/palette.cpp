#include "palette.h"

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

FREE_IMAGE_COLOR_TYPE Palette::colorType() const {
  bool rising = true, falling = true;
  for (size_t i = 0; i < 256; i++) {
    const unsigned char* entry = &rgb[i * 3];
    const bool grey = entry[0] == entry[1] && entry[1] == entry[2];
    rising = rising && grey && entry[0] == i;
    falling = falling && grey && entry[0] == 255 - i;
  }
  return rising ? FIC_MINISBLACK : falling ? FIC_MINISWHITE : FIC_PALETTE;
}
