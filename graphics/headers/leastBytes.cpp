#include "leastBytes.h"

#include "headerBytes.h"
#include "tiffDirectory.h"
#include "ofMath.h"

#include <algorithm>

static uint64_t ceilDivide(uint64_t a, uint64_t b) {
  return a / b + (a % b != 0 ? 1 : 0);
}

uint64_t codedRowBytes(uint64_t width, uint64_t bits, unsigned align) {
  const uint64_t bytes = ceilDivide(ofSaturatingProduct(width, bits), 8);
  return ceilDivide(bytes, align) * align;
}

uint64_t leastDeflatedBytes(uint64_t bytes) {
  return ceilDivide(bytes, 1032);
}

uint64_t leastLzwBytes(uint64_t symbols) {
  return ceilDivide(ofSaturatingProduct(symbols, 12), 4096 * 8);
}

uint64_t leastRunLengthBytes(uint64_t units, unsigned longestRun, unsigned packetBytes) {
  return ofSaturatingProduct(ceilDivide(units, longestRun), packetBytes);
}

namespace {

// What TIFF's codecs pack a stored picture into at best, rows of one bit a pixel at the
// least: stored as it is; PackBits, row by row; LZW and deflate over the whole strip; the
// fax codings, one bit for a blank line. Others (JPEG, which libjpeg may decode
// arithmetic-coded, LZMA, Zstandard, JBIG, WebP) bound nothing.
uint64_t leastTiffBytes(unsigned compression, uint64_t width, uint64_t height) {
  const uint64_t row = codedRowBytes(width, 1), raw = ofSaturatingProduct(row, height);
  switch (compression) {
    case 1: return raw;
    case 32773: return ofSaturatingProduct(height, leastRunLengthBytes(row, 128, 2));
    case 5: return leastLzwBytes(raw);
    case 8:
    case 32946: return leastDeflatedBytes(raw);
    case 2:
    case 3:
    case 4:
    case 32771: return ceilDivide(height, 8);
    default: return 0;
  }
}

// BMP: rows padded to four bytes, at the depth the header gives, unless they are run-length
// coded, whose end-of-picture code leaves the rest blank.
uint64_t leastBmpBytes(HeaderBytes& in, uint64_t width, uint64_t height) {
  in.seek(14);
  const uint32_t infoSize = in.le32();
  if (infoSize == 12) {  // OS/2's header: no compression
    in.seek(24);
    const unsigned bits = in.le16();
    return in ? ofSaturatingProduct(codedRowBytes(width, bits, 4), height) : 0;
  }
  in.seek(28);
  const unsigned bits = in.le16();
  const uint32_t compression = in.le32();
  const bool asStored = compression == 0 || compression == 3 || compression == 6;
  return in && asStored ? ofSaturatingProduct(codedRowBytes(width, bits, 4), height) : 0;
}

// Targa: pixels as they are, or in run-length packets of up to 128 pixels.
uint64_t leastTargaBytes(HeaderBytes& in, uint64_t width, uint64_t height) {
  in.seek(2);
  const unsigned imageType = in.u8();
  in.seek(16);
  const uint64_t pixelBytes = ceilDivide(in.u8(), 8), pixels = ofSaturatingProduct(width, height);
  if (!in || pixelBytes == 0) return 0;
  if (imageType >= 1 && imageType <= 3) return ofSaturatingProduct(pixels, pixelBytes);
  if (imageType >= 9 && imageType <= 11) return leastRunLengthBytes(pixels, 128, unsigned(1 + pixelBytes));
  return 0;
}

// PCX: planes of rows of the header's length, as they are or in runs of up to 63 bytes.
uint64_t leastPcxBytes(HeaderBytes& in, uint64_t height) {
  in.seek(2);
  const unsigned encoding = in.u8();
  in.seek(65);
  const unsigned planes = in.u8(), rowBytes = in.le16();
  const uint64_t raw = ofSaturatingProduct(height, planes, rowBytes);
  if (!in) return 0;
  return encoding == 0 ? raw : leastRunLengthBytes(raw, 63, 2);
}

// Sun raster: rows padded to two bytes, as they are or in runs of up to 256 bytes in three.
uint64_t leastSunRasterBytes(HeaderBytes& in, uint64_t width, uint64_t height) {
  in.seek(12);
  const uint32_t depth = in.be32();
  in.seek(20);
  const uint32_t type = in.be32();
  const uint64_t raw = ofSaturatingProduct(codedRowBytes(width, depth, 2), height);
  if (!in) return 0;
  if (type == 0 || type == 1 || type == 3) return raw;
  return type == 2 ? leastRunLengthBytes(raw, 256, 3) : 0;
}

// Photoshop: the merged picture's channels, as they are, or run-length coded with each
// row's length (two bytes at least) and at least one packet of two.
uint64_t leastPhotoshopBytes(HeaderBytes& in, uint64_t width, uint64_t height) {
  in.seek(12);
  const unsigned channels = in.be16();
  in.seek(22);
  const unsigned depth = in.be16();
  if (!in) return 0;
  const uint64_t raw = ofSaturatingProduct(codedRowBytes(width, depth), height, channels);
  return std::min(raw, ofSaturatingProduct(height, channels, 4));
}

}  // namespace

uint64_t leastBytesAsTheDecoderReads(FREE_IMAGE_FORMAT format, const std::string& path, const ofPictureHeader& stored) {
  const uint64_t width = stored.width, height = stored.height, pixels = ofSaturatingProduct(width, height);
  HeaderBytes in(path);
  switch (format) {
    case FIF_TIFF: {
      // The compression of the first directory; where the file does not say, no bound.
      const TiffEntry compression = firstDirectoryEntry(in, 259);
      return compression.found ? leastTiffBytes(compression.firstShort, width, height) : 0;
    }
    case FIF_BMP: return leastBmpBytes(in, width, height);
    case FIF_TARGA: return leastTargaBytes(in, width, height);
    case FIF_PCX: return leastPcxBytes(in, height);
    case FIF_RAS: return leastSunRasterBytes(in, width, height);
    case FIF_PSD: return leastPhotoshopBytes(in, width, height);
    // PNG (and MNG's images) at one bit a pixel, a filter byte a row.
    case FIF_PNG:
    case FIF_MNG: return leastDeflatedBytes(ofSaturatingProduct(height, 1 + codedRowBytes(width, 1)));
    // Netpbm: a character a pixel in plain text (a digit, or a sample and a space), binary
    // rows as they are; XPM, a character a pixel at least; PFM, a float a pixel at least.
    case FIF_PBM:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_XPM: return pixels;
    case FIF_PBMRAW: return ofSaturatingProduct(codedRowBytes(width, 1), height);
    case FIF_PPM:
    case FIF_PPMRAW: return ofSaturatingProduct(pixels, 3);
    case FIF_PFM: return ofSaturatingProduct(pixels, 4);
    default: return 0;
  }
}
