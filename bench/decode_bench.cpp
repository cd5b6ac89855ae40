// Decoding a JPEG: ofImage::loadImage (pixels only) against libjpeg-turbo decoding the
// same file straight to RGB, each into fresh memory as a viewer loading a picture does.
// Runs the two alternately and prints the median milliseconds of each.
//   decode_bench repetitions picture.jpg

#include "ofImage.h"

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

static double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

static double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// libjpeg-turbo alone: the file decoded to RGB rows in a buffer of its own, with the
// settings FreeImage loads JPEGs with by default (the fast integer DCT, plain upsampling),
// so both sides do the same decoding work.
static size_t decodeWithLibjpeg(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) exit(1);
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&cinfo);
  const size_t rowBytes = size_t(cinfo.output_width) * 3;
  unsigned char* pixels = new unsigned char[rowBytes * cinfo.output_height];
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + rowBytes * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  fclose(file);
  const size_t checksum = pixels[rowBytes * cinfo.output_height / 2];
  delete[] pixels;
  return checksum;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int repetitions = atoi(argv[1]);
  const char* path = argv[2];
  std::vector<double> ours, floor;
  size_t checksum = 0;
  for (int i = 0; i < repetitions; i++) {
    auto start = std::chrono::steady_clock::now();
    {
      ofImage image;
      image.setUseTexture(false);
      if (!image.loadImage(path)) return 1;
      checksum += image.getPixels()[0];
    }
    ours.push_back(millisSince(start));

    start = std::chrono::steady_clock::now();
    checksum += decodeWithLibjpeg(path);
    floor.push_back(millisSince(start));
  }
  printf("%.2f %.2f %zu\n", median(ours), median(floor), checksum % 2);
  return 0;
}
