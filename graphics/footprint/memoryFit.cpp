#include "memoryFit.h"

#include "pictureFootprint.h"

#include <algorithm>

MemoryFit fitToMemory(const ofPictureHeader& shape, FREE_IMAGE_FORMAT format, const PictureFit& texturesFit,
                      const ofTextureLimit& textures, size_t availableBytes) {
  const unsigned longer = std::max(texturesFit.width, texturesFit.height);
  for (unsigned halvings = 1; halvings <= 3; halvings++) {
    // Rounded down, so that libjpeg's reduction for it is the whole halving (jpegReduction).
    const unsigned side = longer >> halvings;
    if (side == 0) break;
    MemoryFit smaller;
    smaller.limit.largestSide = int(side);
    smaller.limit.rectangle = true;
    smaller.fit = fitToTextures(shape, format, &smaller.limit);
    // The texture is made as the display's textures are: a power-of-two one is rounded up.
    if (smaller.fit.width != 0 && loadNeedBytes(shape, smaller.fit, &textures) <= availableBytes) return smaller;
  }
  return MemoryFit();
}
