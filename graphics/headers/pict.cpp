// PICT: a QuickDraw picture. After a 512-byte header of no use here come the picture's
// size and frame, a version opcode, then drawing opcodes. The decoder makes its bitmap
// from the bounds of the first pixel opcode (the frame does not count): 8-bit with a
// palette for bit maps and pixel maps of up to 8 bits a pixel, 32-bit for deeper ones. The
// opcodes before it are skipped by their known lengths; a pattern opcode, whose length is
// not read here, leaves the file to the decoder. A file without pixels is refused.
#include "headerBytes.h"
#include "palette.h"
#include "pictureHeaderReaders.h"

#include <vector>

// QuickDraw rectangles: top, left, bottom, right, each a signed 16-bit number.
static bool readRectSize(HeaderBytes& in, unsigned& width, unsigned& height) {
  const int top = int16_t(in.be16()), left = int16_t(in.be16());
  const int bottom = int16_t(in.be16()), right = int16_t(in.be16());
  if (!in || right <= left || bottom <= top) return false;
  width = unsigned(right - left);
  height = unsigned(bottom - top);
  return true;
}

// A region or polygon: its length, which counts itself, then the rest.
static void skipSizedData(HeaderBytes& in) {
  const unsigned length = in.be16();
  if (length < 2) in.seek(in.fileSize() + 1);  // no such region: fail
  in.skip(length - 2);
}

// Whether one PackBits row, of flag bytes each followed by a literal run or one repeated
// unit (a byte; a 16-bit pixel for 16-bit pictures), stays inside itself and expands to
// no more than a row.
static bool packedRowFits(const std::vector<unsigned char>& row, unsigned unit, unsigned rowBytes) {
  size_t at = 0, expanded = 0;
  while (at < row.size()) {
    const unsigned flag = row[at++];
    if (flag == 128) continue;
    const size_t units = flag < 128 ? flag + 1 : 257 - flag;
    const size_t stored = flag < 128 ? units * unit : unit;
    if (stored > row.size() - at) return false;
    at += stored;
    expanded += units * unit;
  }
  return expanded <= rowBytes;
}

// The rows of a picture after its header: source and destination rectangles, transfer
// mode, a clip region for the region opcodes, then each row packed (PackBits) behind its
// length, where rows are 8 bytes or more. The decoder unpacks a row into a buffer of one
// row without checking either length, so a row that says more than a packed row can hold,
// runs past its own end, or expands past a row is refused.
static bool packedRowsFitTheirRows(HeaderBytes& in, unsigned rowBytes, unsigned rows, bool region, unsigned unit) {
  in.skip(8 + 8 + 2);
  if (region) skipSizedData(in);
  if (rowBytes < 8) return true;  // rows stored as they are
  const unsigned longest = rowBytes + (rowBytes + 127) / 128;
  std::vector<unsigned char> row;
  for (unsigned r = 0; r < rows && in; r++) {
    const unsigned length = rowBytes > 250 ? in.be16() : in.u8();
    if (in && length > longest) return false;
    row.resize(length);
    in.copy(row.data(), length);
    if (in && !packedRowFits(row, unit, rowBytes)) return false;
  }
  // A file that ends early is the decoder's to judge, and so are the rows past the reader's
  // budget: a picture's rows are its pixels, however many megabytes they run to.
  return true;
}

// The fewest bytes a picture's rows take: rows of 8 bytes or more packed, each behind its
// length (a byte, two past 250) in one packet of two at the least; shorter rows as they
// are, less the pad byte a 32-bit pixel map may drop.
static uint64_t leastRowBytes(unsigned rowBytes, unsigned rows) {
  if (rowBytes >= 8) return uint64_t(rows) * ((rowBytes > 250 ? 2 : 1) + 2);
  return uint64_t(rows) * (rowBytes - rowBytes / 4);
}

// A pixel opcode: a pixel map (the top bit of its row bytes set) or a bit map. Direct
// opcodes start with a base address; the region opcodes carry a clip region. A file that
// ends inside the opcode's header or colour table, or whose bounds are empty, holds no
// picture: the decoder reads on past its end and past its buffers, so it is refused.
static ofHeaderReading readPixelOpcode(HeaderBytes& in, bool direct, bool region, ofPictureHeader& header) {
  if (direct) in.skip(4);
  const unsigned rowBytes = in.be16();
  if (!readRectSize(in, header.width, header.height)) return ofHeaderReading::refused;
  header.type = FIT_BITMAP;
  header.leastFileBytes = leastRowBytes((rowBytes & 0x8000) == 0 ? rowBytes : rowBytes & 0x3FFF, header.height);
  if ((rowBytes & 0x8000) == 0) {  // a bit map: one bit a pixel
    header.bitsPerPixel = 8;
    header.colorType = FIC_PALETTE;
    if (!packedRowsFitTheirRows(in, rowBytes, header.height, region, 1)) return ofHeaderReading::refused;
    return ofHeaderReading::read;
  }
  in.skip(2);  // version
  const unsigned packing = in.be16();
  in.skip(4 + 4 + 4 + 2);  // packed size, resolutions, pixel type
  const unsigned pixelSize = in.be16();
  in.skip(2 + 2 + 4 + 4 + 4);  // components and their size, plane bytes, table, reserved
  if (!in) return ofHeaderReading::refused;
  if (pixelSize > 8) {
    header.bitsPerPixel = 32;
    // Whether the picture is opaque shows only in its pixels; until then it counts as having alpha.
    header.colorType = FIC_RGBALPHA;
    // Packings 1 and 2 store rows as they are; the others pack each row behind its length.
    const bool packed = packing != 1 && packing != 2;
    const unsigned unit = pixelSize == 16 ? 2 : 1;
    if (packed && !packedRowsFitTheirRows(in, rowBytes & 0x3FFF, header.height, region, unit))
      return ofHeaderReading::refused;
    return ofHeaderReading::read;
  }
  header.bitsPerPixel = 8;
  Palette palette = Palette::greyRamp();
  if (!direct) {  // the colour table: seed, flags, the last index, then index and 16-bit red, green, blue
    in.skip(4);
    const bool sequential = (in.be16() & 0x8000) != 0;
    const unsigned last = in.be16();
    for (unsigned i = 0; i <= last && in; i++) {
      const unsigned index = in.be16();
      const unsigned char red = (unsigned char)(in.be16() >> 8), green = (unsigned char)(in.be16() >> 8);
      palette.set(sequential ? i : index, red, green, (unsigned char)(in.be16() >> 8));
    }
  }
  header.colorType = palette.colorType();
  if (!in) return ofHeaderReading::refused;
  if (!direct && !packedRowsFitTheirRows(in, rowBytes & 0x3FFF, header.height, region, 1))
    return ofHeaderReading::refused;
  return ofHeaderReading::read;
}

// How the data of a version 2 opcode that comes before pixels is laid out.
constexpr long sizedBySelf = -1;  // a region or polygon: a 16-bit length that counts itself
constexpr long notKnown = -2;     // pattern opcodes: not read here
constexpr long wordLength = -3;   // a 16-bit length, then that many bytes
constexpr long longLength = -4;   // a 32-bit length, then that many bytes
constexpr long text = -5;         // some bytes (the opcode's own), then a count byte and that many characters

// The data of an opcode: its length in bytes, or how its length is given. Reserved
// opcodes carry their lengths by range, as QuickDraw defines them.
static long dataLength(unsigned opcode, unsigned& textPrefix) {
  textPrefix = 0;
  if (opcode >= 0x8100) return longLength;
  if (opcode >= 0x8000) return 0;
  if (opcode >= 0x0100) return long(opcode >> 8) * 2;
  if (opcode >= 0x00D0) return longLength;
  if (opcode >= 0x00B0) return 0;
  if ((opcode >= 0x00A2 && opcode <= 0x00AF) || (opcode >= 0x009C && opcode <= 0x009F) ||
      (opcode >= 0x0092 && opcode <= 0x0097) || (opcode >= 0x0024 && opcode <= 0x0027) ||
      (opcode >= 0x002C && opcode <= 0x002F))
    return wordLength;
  if (opcode >= 0x0030 && opcode <= 0x0057 && (opcode & 0x8) == 0) return 8;  // rectangles, rounded, ovals
  if (opcode >= 0x0030 && opcode <= 0x006F && (opcode & 0x8) != 0) return opcode >= 0x68 ? 4 : 0;
  if (opcode >= 0x0060 && opcode <= 0x0067) return 12;  // arcs
  if (opcode >= 0x0070 && opcode <= 0x008F) return (opcode & 0x8) != 0 ? 0 : sizedBySelf;  // polygons, regions
  switch (opcode) {
    case 0x0000: case 0x0017: case 0x0018: case 0x0019: case 0x001C: case 0x001E: return 0;
    case 0x0001: return sizedBySelf;  // clip region
    case 0x0004: return 1;
    case 0x0003: case 0x0005: case 0x0008: case 0x000D: case 0x0011: case 0x0015: case 0x0016:
    case 0x0023: case 0x00A0: return 2;
    case 0x0006: case 0x0007: case 0x000B: case 0x000C: case 0x000E: case 0x000F: case 0x0021: return 4;
    case 0x001A: case 0x001B: case 0x001D: case 0x001F: case 0x0022: return 6;
    case 0x0002: case 0x0009: case 0x000A: case 0x0010: case 0x0020: return 8;
    case 0x0028: textPrefix = 4; return text;  // a point, then the text
    case 0x0029: case 0x002A: textPrefix = 1; return text;
    case 0x002B: textPrefix = 2; return text;
    default: return notKnown;
  }
}

ofHeaderReading readPictHeader(HeaderBytes& in, ofPictureHeader& header) {
  in.seek(512 + 2 + 8);  // the header, the size and the frame
  const unsigned version = in.be16();
  if (!in) return ofHeaderReading::unknown;
  if (version != 0x0011 || in.be16() != 0x02FF) return ofHeaderReading::unknown;  // version 1 pictures are left to the decoder

  while (in) {
    if ((in.position() & 1) != 0) in.skip(1);  // version 2 opcodes start on even bytes
    const unsigned opcode = in.be16();
    switch (opcode) {
      case 0x0090: case 0x0098: return readPixelOpcode(in, false, false, header);
      case 0x0091: case 0x0099: return readPixelOpcode(in, false, true, header);
      case 0x009A: return readPixelOpcode(in, true, false, header);
      case 0x009B: return readPixelOpcode(in, true, true, header);
      case 0x00A1: in.skip(2), in.skip(in.be16()); continue;  // a long comment: its kind, length, text
      case 0x00FF: return ofHeaderReading::refused;  // the end, and no pixels
    }
    unsigned textPrefix = 0;
    const long length = dataLength(opcode, textPrefix);
    if (length == notKnown) return ofHeaderReading::unknown;
    if (length == sizedBySelf) {
      skipSizedData(in);
    } else if (length == wordLength) {
      in.skip(in.be16());
    } else if (length == longLength) {
      in.skip(in.be32());
    } else if (length == text) {
      in.skip(textPrefix);
      in.skip(in.u8());
    } else {
      in.skip(uint64_t(length));
    }
  }
  // The file ended before any pixels: it holds no picture, and the decoder reads on
  // past its end. Opcodes past the reader's budget before any pixels (ten thousand
  // no-ops, say) the decoder would walk as long: refused too.
  return ofHeaderReading::refused;
}
