// Loads one picture as an image does on a display whose textures hold SIDE pixels a side
// (0: whole, as an image without a texture): the check, the decode in the confined child,
// the pixels received. Exits 0 when it loaded, and says the size it loaded at.
//   fit_load PICTURE SIDE

#include "ofImage.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ofImage startsTheDecoder;
  ofTextureLimit textures;
  textures.largestSide = atoi(argv[2]);
  textures.rectangle = true;
  ofPixels pixels;
  if (!ofLoadPicturePixels(argv[1], pixels, textures.largestSide > 0 ? &textures : nullptr)) return 1;
  printf("%dx%d\n", pixels.width, pixels.height);
  ofFreePixels(pixels);
  return 0;
}
