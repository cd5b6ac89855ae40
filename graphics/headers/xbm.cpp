// XBM: C source text. "#define NAME_width W" and "#define NAME_height H" come first, then
// a line declaring "static ... NAME_bits[]", then the rows as numbers, one byte of eight
// pixels each, every row starting on a whole byte. The decoder makes a 1-bit bitmap; it
// reads the numbers from the lines after the declaration, and does not stop at the end of
// the file while numbers are missing, nor on some malformed ones: a file with fewer
// well-formed numbers than its size promises is refused here, as the decoder would never
// finish it.
#include "ofMemory.h"
#include "pictureHeaderReaders.h"

#include <cctype>
#include <cstdio>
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

// Counts the numbers of the bitmap's list, stopping once there are as many as needed: hex
// (0x55) or decimal, separated by commas and white space, on the lines after the
// declaration. The
// list ends at the closing brace or at anything else, which the decoder cannot read either.
static uint64_t countNumbers(std::istream& text, uint64_t needed) {
  uint64_t count = 0;
  int c = text.get();
  while (c != EOF && count < needed) {
    if (isspace(c) || c == ',' || c == '{') {
      c = text.get();
      continue;
    }
    if (!isdigit(c)) break;
    const bool hex = c == '0' && (text.peek() == 'x' || text.peek() == 'X');
    if (hex) text.get();
    int digits = 0;
    for (c = text.get(); c != EOF && (hex ? isxdigit(c) : isdigit(c)); c = text.get()) digits++;
    if (hex && digits == 0) break;
    count++;
    if (c != EOF && !isspace(c) && c != ',' && c != '}') break;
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
  // The list opens on the declaration's line, as XBM writers put it; a declaration without
  // its brace is not read further, here or (without end) by the decoder.
  if (line.find('{') == std::string::npos) return ofHeaderReading::refused;
  const uint64_t bytes = ofSaturatingProduct((uint64_t(width) + 7) / 8, uint64_t(height));
  if (countNumbers(text, bytes) < bytes) return ofHeaderReading::refused;

  header.width = unsigned(width);
  header.height = unsigned(height);
  header.bitsPerPixel = 1;
  header.type = FIT_BITMAP;
  header.colorType = FIC_MINISBLACK;
  return ofHeaderReading::read;
}
