// PNG: the signature, IHDR, then the chunks up to the first IDAT, which are what the
// decoder's header-only load reads: PLTE and tRNS change the bitmap it makes. Anything the
// reader does not follow to the letter (a chunk out of its place, a checksum that does not
// match, a size libpng refuses) is left to the decoder's own header-only load.
#include "leastBytes.h"
#include "palette.h"
#include "pictureHeaderReaders.h"
#include "pngChunks.h"

#include <Poco/Checksum.h>

namespace {

enum PngColourType : unsigned { grey = 0, rgb = 2, indexed = 3, greyAlpha = 4, rgbAlpha = 6 };

// libpng's limit on either side, unless a program sets another (FreeImage does not).
const uint32_t largestSide = 1000000;

bool validDepth(unsigned colourType, unsigned depth) {
  switch (colourType) {
    case grey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case indexed: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case rgb:
    case greyAlpha:
    case rgbAlpha: return depth == 8 || depth == 16;
    default: return false;
  }
}

// A chunk's data and the checksum after it; false when they do not match, which the
// decoder treats as an error in a critical chunk and as a chunk to drop in tRNS.
bool readCheckedData(HeaderBytes& in, const std::string& type, uint32_t length, std::string& data) {
  data = length == 0 ? std::string() : in.text(length);
  const uint32_t stored = in.be32();
  Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
  crc.update(type + data);
  return bool(in) && crc.checksum() == stored;
}

uint32_t be32At(const std::string& bytes, size_t at) {
  return uint32_t((unsigned char)bytes[at]) << 24 | uint32_t((unsigned char)bytes[at + 1]) << 16 |
         uint32_t((unsigned char)bytes[at + 2]) << 8 | uint32_t((unsigned char)bytes[at + 3]);
}

// The decoder gives grey samples of fewer than 8 bits a palette rising evenly from black
// to white (one of 4 bits is so not the ramp its colour test looks for).
Palette greySteps(unsigned bitsPerPixel) {
  Palette steps;
  const size_t colours = size_t(1) << bitsPerPixel;
  for (size_t i = 0; i < colours; i++) {
    const unsigned char level = (unsigned char)(i * 255 / (colours - 1));
    steps.set(i, level, level, level);
  }
  return steps;
}

void describe(ofPictureHeader& header, unsigned bitsPerPixel, FREE_IMAGE_TYPE type, FREE_IMAGE_COLOR_TYPE colorType) {
  header.bitsPerPixel = bitsPerPixel;
  header.type = type;
  header.colorType = colorType;
}

}  // namespace

bool isPngChunkType(const std::string& type) {
  if (type.size() != 4) return false;
  for (const char c : type)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

ofHeaderReading readPngHeader(HeaderBytes& in, ofPictureHeader& header) {
  if (in.text(8) != std::string("\x89PNG\r\n\x1a\n", 8)) return ofHeaderReading::unknown;
  return readPngChunks(in, header);
}

ofHeaderReading readPngChunks(HeaderBytes& in, ofPictureHeader& header) {
  std::string ihdr;
  if (in.be32() != 13 || in.text(4) != "IHDR" || !readCheckedData(in, "IHDR", 13, ihdr))
    return ofHeaderReading::unknown;
  const uint32_t width = be32At(ihdr, 0), height = be32At(ihdr, 4);
  const unsigned depth = (unsigned char)ihdr[8], colourType = (unsigned char)ihdr[9];
  const unsigned compression = (unsigned char)ihdr[10], filter = (unsigned char)ihdr[11];
  const unsigned interlace = (unsigned char)ihdr[12];
  if (width == 0 || height == 0 || width > largestSide || height > largestSide || !validDepth(colourType, depth) ||
      compression != 0 || filter != 0 || interlace > 1)
    return ofHeaderReading::unknown;

  Palette palette;
  size_t paletteEntries = 0;
  bool transparent = false;
  for (;;) {
    const uint32_t length = in.be32();
    const std::string type = in.text(4);
    if (!in || length > 0x7FFFFFFF || !isPngChunkType(type)) return ofHeaderReading::unknown;
    if (type == "IDAT") break;
    std::string data;
    if (type == "PLTE") {
      const bool fits = colourType == indexed && paletteEntries == 0 && !transparent && length > 0 &&
                        length % 3 == 0 && length / 3 <= (size_t(1) << depth);
      if (!fits || !readCheckedData(in, type, length, data)) return ofHeaderReading::unknown;
      paletteEntries = length / 3;
      for (size_t i = 0; i < paletteEntries; i++)
        palette.set(i, (unsigned char)data[i * 3], (unsigned char)data[i * 3 + 1], (unsigned char)data[i * 3 + 2]);
    } else if (type == "tRNS") {
      const bool fits = !transparent && ((colourType == grey && length == 2) || (colourType == rgb && length == 6) ||
                                         (colourType == indexed && length > 0 && length <= paletteEntries));
      if (!fits || !readCheckedData(in, type, length, data)) return ofHeaderReading::unknown;
      transparent = true;
    } else if (type[0] >= 'A' && type[0] <= 'Z') {
      return ofHeaderReading::unknown;  // a second IHDR, an early IEND, a critical chunk libpng does not know
    } else {
      in.skip(uint64_t(length) + 4);  // metadata: its checksum is libpng's to judge, its bytes change no bitmap
    }
  }
  if (colourType == indexed && paletteEntries == 0) return ofHeaderReading::unknown;

  header.width = width;
  header.height = height;
  // Rows of samples, a filter byte before each, deflated: not interlaced, the fewest.
  static const unsigned channelsOf[] = {1, 0, 3, 1, 2, 0, 4};
  const uint64_t rowBytes = 1 + codedRowBytes(width, depth * channelsOf[colourType]);
  header.leastFileBytes = leastDeflatedBytes(uint64_t(height) * rowBytes);
  // Samples of 2 bits, and of fewer than 8 with a transparent colour, are widened to 8; a
  // transparent colour in 16-bit or RGB samples becomes an alpha channel.
  const unsigned narrowBits = depth == 2 || (transparent && depth < 8) ? 8 : depth;
  switch (colourType) {
    case grey:
      if (depth == 16)
        transparent ? describe(header, 64, FIT_RGBA16, FIC_RGBALPHA) : describe(header, 16, FIT_UINT16, FIC_MINISBLACK);
      else
        describe(header, narrowBits, FIT_BITMAP, greySteps(narrowBits).colorType(narrowBits));
      break;
    case indexed:
      describe(header, narrowBits, FIT_BITMAP, palette.colorType(narrowBits));
      break;
    case rgb:
      if (depth == 16)
        transparent ? describe(header, 64, FIT_RGBA16, FIC_RGBALPHA) : describe(header, 48, FIT_RGB16, FIC_RGB);
      else
        transparent ? describe(header, 32, FIT_BITMAP, FIC_RGBALPHA) : describe(header, 24, FIT_BITMAP, FIC_RGB);
      break;
    default:  // grey or RGB with alpha: grey is widened to RGB
      depth == 16 ? describe(header, 64, FIT_RGBA16, FIC_RGBALPHA) : describe(header, 32, FIT_BITMAP, FIC_RGBALPHA);
  }
  return ofHeaderReading::read;
}
