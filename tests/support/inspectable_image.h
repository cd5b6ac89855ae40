// An image whose pixel record, and the operation that gives it a buffer, tests can reach.
#pragma once

#include "ofImage.h"

#include <string>
#include <vector>

class InspectableImage : public ofImage {
public:
  const ofPixels& pixels() const { return myPixels; }
  // The pixel buffer's bytes, width × height × bytes per pixel of them.
  std::vector<unsigned char> bytes() const {
    return std::vector<unsigned char>(
        myPixels.pixels,
        myPixels.pixels + size_t(myPixels.width) * size_t(myPixels.height) * size_t(myPixels.bytesPerPixel));
  }
  using ofImage::allocatePixels;
};
