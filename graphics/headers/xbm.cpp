// XBM: C source text. "#define NAME_width W" and "#define NAME_height H" come first, then
// a line declaring "static ... NAME_bits[]", then the rows as numbers, one byte of eight
// pixels each, every row starting on a whole byte. The decoder makes a 1-bit bitmap; it
// reads the numbers from the lines after the declaration, and does not stop at the end of
// the file while numbers are missing, nor on some malformed ones: a file with fewer
// well-formed numbers than its size promises is refused here, as the decoder would never
// finish it.
#include "ofMath.h"
#include "pictureHeaderReaders.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// The longest line read before the bitmap's list: "#define NAME_width 16" and the
// declaration are some tens of characters, their names at most a few hundred.
static const size_t longestLine = 4096;

// The next character, or EOF at the end of the file or of the reader's budget.
static int next(HeaderBytes& in) {
  const unsigned c = in.u8();
  return in ? int(c) : EOF;
}

// What reading a line came to.
enum class Line { read, ended, tooLong };

// The next line, without its end.
static Line readLine(HeaderBytes& in, std::string& line) {
  line.clear();
  for (int c = next(in); c != EOF && c != '\n'; c = next(in)) {
    if (line.size() == longestLine) {
      in.failPastBudget();
      return Line::tooLong;
    }
    line += char(c);
  }
  if (in.pastBudget()) return Line::tooLong;
  return bool(in) || !line.empty() ? Line::read : Line::ended;
}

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
// declaration. The list ends at the closing brace or at anything else, which the decoder
// cannot read either.
static uint64_t countNumbers(HeaderBytes& in, uint64_t needed) {
  uint64_t count = 0;
  int c = next(in);
  while (c != EOF && count < needed) {
    if (isspace(c) || c == ',' || c == '{') {
      c = next(in);
      continue;
    }
    if (!isdigit(c)) break;
    const int first = c;
    c = next(in);
    const bool hex = first == '0' && (c == 'x' || c == 'X');
    if (hex) c = next(in);
    int digits = 0;
    for (; c != EOF && (hex ? isxdigit(c) : isdigit(c)); c = next(in)) digits++;
    if (hex && digits == 0) break;
    count++;
    if (c != EOF && !isspace(c) && c != ',' && c != '}') break;
  }
  return count;
}

ofHeaderReading readXbmHeader(HeaderBytes& in, ofPictureHeader& header) {
  long width = 0, height = 0;
  std::string line;
  Line read;
  while ((read = readLine(in, line)) == Line::read && line.find("static") == std::string::npos) {
    if (const long w = definedValue(line, "width")) width = w;
    if (const long h = definedValue(line, "height")) height = h;
  }
  // A line longer than any real declaration is refused: no writer of XBM makes one, and a
  // gigabyte's line read whole would take the program's memory.
  if (read == Line::tooLong) return ofHeaderReading::refused;
  if (read == Line::ended || width <= 0 || height <= 0 || width > 0xFFFFFFFFL || height > 0xFFFFFFFFL)
    return ofHeaderReading::unknown;
  // The list opens on the declaration's line, as XBM writers put it; a declaration without
  // its brace is not read further, here or (without end) by the decoder.
  if (line.find('{') == std::string::npos) return ofHeaderReading::refused;
  // Numbers past the reader's budget are the decoder's to judge: a picture's rows are its
  // pixels, however many megabytes they run to.
  const uint64_t bytes = ofSaturatingProduct((uint64_t(width) + 7) / 8, uint64_t(height));
  if (countNumbers(in, bytes) < bytes && !in.pastBudget()) return ofHeaderReading::refused;

  header.width = unsigned(width);
  header.height = unsigned(height);
  header.bitsPerPixel = 1;
  // A character at least for each byte of bits.
  header.leastFileBytes = bytes;
  header.type = FIT_BITMAP;
  header.colorType = FIC_MINISBLACK;
  return ofHeaderReading::read;
}
