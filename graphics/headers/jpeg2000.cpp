// JPEG 2000: a codestream (J2K) starts with SOC and its SIZ marker segment: the reference
// grid's size and offset, the tiles, and each component's precision and subsampling. A
// JP2 file holds the codestream in its "jp2c" box. The decoder makes grey from one or two
// components and RGB or RGBA from three or four, of 8 bits a sample, or of 16 when the
// precision is higher; while decoding it holds every sample as a 32-bit integer besides.
#include "headerBytes.h"
#include "ofMath.h"
#include "pictureHeaderReaders.h"

static uint32_t ceilDivide(uint32_t a, uint32_t b) {
  return uint32_t((uint64_t(a) + b - 1) / b);
}

// Reads SOC and SIZ at the reader's position.
static ofHeaderReading readCodestreamHeader(HeaderBytes& in, ofPictureHeader& header) {
  if (in.be16() != 0xFF4F || in.be16() != 0xFF51) return ofHeaderReading::unknown;
  in.be16();  // the segment's length
  in.be16();  // capabilities
  const uint32_t gridWidth = in.be32(), gridHeight = in.be32(), left = in.be32(), top = in.be32();
  in.skip(4 * 4);  // tile size and offset
  const unsigned components = in.be16();
  const unsigned sampleKind = in.u8(), subsampleX = in.u8(), subsampleY = in.u8();
  if (!in || components == 0 || components > 4 || subsampleX == 0 || subsampleY == 0) return ofHeaderReading::unknown;
  if (left >= gridWidth || top >= gridHeight) return ofHeaderReading::unknown;

  // The first component's size on the reference grid.
  header.width = ceilDivide(gridWidth, subsampleX) - ceilDivide(left, subsampleX);
  header.height = ceilDivide(gridHeight, subsampleY) - ceilDivide(top, subsampleY);
  const bool wide = (sampleKind & 0x7F) + 1 > 8;
  const bool grey = components <= 2;
  if (grey) {
    header.type = wide ? FIT_UINT16 : FIT_BITMAP;
    header.bitsPerPixel = wide ? 16 : 8;
    header.colorType = FIC_MINISBLACK;
  } else {
    const bool alpha = components == 4;
    header.type = wide ? (alpha ? FIT_RGBA16 : FIT_RGB16) : FIT_BITMAP;
    header.bitsPerPixel = (alpha ? 4 : 3) * (wide ? 16 : 8);
    header.colorType = alpha ? FIC_RGBALPHA : FIC_RGB;
  }
  header.decoderWorkBytes = ofSaturatingProduct(header.width, header.height, components * sizeof(int32_t));
  return ofHeaderReading::read;
}

ofHeaderReading readJ2kHeader(HeaderBytes& in, ofPictureHeader& header) {
  return readCodestreamHeader(in, header);
}

// A JP2 file is a chain of boxes: a 32-bit length (0: to the end of the file; 1: a 64-bit
// length follows) and a four-letter type. The signature box comes first.
ofHeaderReading readJp2Header(HeaderBytes& in, ofPictureHeader& header) {
  if (in.be32() != 12 || in.text(4) != "jP  " || in.be32() != 0x0D0A870A) return ofHeaderReading::unknown;
  while (in) {
    const uint64_t start = in.position();
    uint64_t length = in.be32();
    const std::string type = in.text(4);
    if (length == 1) length = in.be64();
    if (!in) return ofHeaderReading::unknown;
    if (type == "jp2c") return readCodestreamHeader(in, header);
    if (length == 0 || length < in.position() - start) return ofHeaderReading::unknown;  // nothing after it, or a box too short
    in.seek(start + length);
  }
  return ofHeaderReading::unknown;
}
