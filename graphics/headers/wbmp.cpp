// WBMP: type 0, a fixed header byte, then width and height as multibyte numbers (seven
// bits a byte, most significant first, the top bit set on all but the last). The decoder
// keeps the low 16 bits of each and allocates a 1-bit bitmap of that size. Extension
// headers are not read: such a file is left to the decoder.
#include "headerBytes.h"
#include "leastBytes.h"
#include "pictureHeaderReaders.h"

// One multibyte number of 32 bits at most; false when it runs longer or past the end.
static bool readMultibyte(HeaderBytes& in, unsigned& value) {
  value = 0;
  for (int i = 0; i < 5; i++) {
    const unsigned b = in.u8();
    if (!in) return false;
    value = value << 7 | (b & 0x7F);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

ofHeaderReading readWbmpHeader(HeaderBytes& in, ofPictureHeader& header) {
  unsigned type = 0, width = 0, height = 0;
  if (!readMultibyte(in, type) || type != 0) return ofHeaderReading::unknown;
  const unsigned fixedHeader = in.u8();
  if (!in || (fixedHeader & 0x80) != 0) return ofHeaderReading::unknown;
  if (!readMultibyte(in, width) || !readMultibyte(in, height)) return ofHeaderReading::unknown;
  header.width = width & 0xFFFF;
  header.height = height & 0xFFFF;
  header.bitsPerPixel = 1;
  // Rows of a bit a pixel, as they are.
  header.leastFileBytes = codedRowBytes(header.width, 1) * header.height;
  header.type = FIT_BITMAP;
  header.colorType = FIC_MINISBLACK;
  return ofHeaderReading::read;
}
