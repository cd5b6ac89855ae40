// XBM: C source text. "#define NAME_width W" and "#define NAME_height H" come first, then
// a line declaring "static ... NAME_bits[]", then the rows as numbers, one byte of eight
// pixels each, every row starting on a whole byte. The decoder makes a 1-bit bitmap; it
// reads the numbers from the lines after the declaration, and does not stop at the end of
// the file while numbers are missing: a file with fewer than its size promises is refused
// here, as the decoder would never finish it.
#include "ofMemory.h"
#include "pictureHeaderReaders.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

// The value of "#define NAME_width 16" when the name ends in the suffix given; 0 otherwise.
static long definedValue(const std::string& line, const char* suffix) {
  char name[256];
  long value = 0;
  if (sscanf(line.c_str(), " #define %255s %ld", name, &value) != 2) return 0;
  const size_t length = strlen(name), suffixLength = strlen(suffix);
  const bool named = length >= suffixLength && strcmp(name + length - suffixLength, suffix) == 0;
  return named ? value : 0;
}

// Counts the numbers in the text, stopping once there are as many as needed.
static uint64_t countNumbers(std::istream& text, uint64_t needed) {
  uint64_t count = 0;
  bool inNumber = false;
  for (int c = text.get(); c != EOF && count < needed; c = text.get()) {
    const bool numeric = isxdigit(c) || c == 'x' || c == 'X';
    if (numeric && !inNumber && isdigit(c)) count++;
    inNumber = numeric && (inNumber || isdigit(c));
  }
  return count;
}

ofHeaderReading readXbmHeader(const std::string& path, ofPictureHeader& header) {
  std::ifstream text(path, std::ios::binary);
  long width = 0, height = 0;
  std::string line;
  while (std::getline(text, line) && line.find("static") == std::string::npos) {
    if (const long w = definedValue(line, "width")) width = w;
    if (const long h = definedValue(line, "height")) height = h;
  }
  if (!text || width <= 0 || height <= 0 || width > 0xFFFFFFFFL || height > 0xFFFFFFFFL) return ofHeaderReading::unknown;
  const uint64_t bytes = ofSaturatingProduct((uint64_t(width) + 7) / 8, uint64_t(height));
  if (countNumbers(text, bytes) < bytes) return ofHeaderReading::refused;

  header.width = unsigned(width);
  header.height = unsigned(height);
  header.bitsPerPixel = 1;
  header.type = FIT_BITMAP;
  header.colorType = FIC_MINISBLACK;
  return ofHeaderReading::read;
}
