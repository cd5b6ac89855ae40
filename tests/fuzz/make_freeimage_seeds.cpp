// Writes seeds in the formats FreeImage reads and ImageMagick does not write here: a
// small OpenEXR and a JPEG XR file, with FreeImage's own writers. Debian's JPEG XR writer
// fails after the container's header (for every depth and option): that header, which
// FreeImage knows as JPEG XR, is the seed, and the fuzzer grows the rest.
//   make_freeimage_seeds FOLDER
#include <FreeImage.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_freeimage_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  FreeImage_Initialise(FALSE);
  const int width = 32, height = 16;
  FIBITMAP* colour = FreeImage_Allocate(width, height, 24);
  FIBITMAP* floats = FreeImage_AllocateT(FIT_RGBF, width, height);
  bool written = colour != nullptr && floats != nullptr;
  for (int y = 0; written && y < height; y++) {
    BYTE* row = FreeImage_GetScanLine(colour, y);
    FIRGBF* floatRow = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(floats, y));
    for (int x = 0; x < width; x++) {
      row[3 * x + FI_RGBA_RED] = BYTE(250 - 7 * x);
      row[3 * x + FI_RGBA_GREEN] = BYTE(10 + 14 * y);
      row[3 * x + FI_RGBA_BLUE] = BYTE(40 + 6 * x);
      floatRow[x] = FIRGBF{x / float(width), y / float(height), 0.5f};
    }
  }
  written = written && FreeImage_Save(FIF_EXR, floats, (folder + "/gradient.exr").c_str(), EXR_FLOAT | EXR_PIZ);
  const std::string jxr = folder + "/gradient.jxr";
  FreeImage_Save(FIF_JXR, colour, jxr.c_str(), 0);
  written = written && FreeImage_GetFileType(jxr.c_str(), 0) == FIF_JXR;
  FreeImage_Unload(colour);
  FreeImage_Unload(floats);
  FreeImage_DeInitialise();
  if (!written) fprintf(stderr, "make_freeimage_seeds: a seed could not be written in %s\n", folder.c_str());
  return written ? 0 : 1;
}
