// DDS: "DDS ", then a 124-byte surface description: its size, flags, height and width,
// and at byte 76 of the file the pixel format (flags, fourCC, bits per pixel). The decoder
// loads the first surface: DXT1, DXT3 and DXT5 blocks become 32-bit RGBA on whole 4x4
// blocks (the last partial row and column of blocks are dropped); uncompressed surfaces keep
// their bits per pixel.
#include "headerBytes.h"
#include "leastBytes.h"
#include "pictureHeaderReaders.h"

ofHeaderReading readDdsHeader(HeaderBytes& in, ofPictureHeader& header) {
  if (in.text(4) != "DDS ") return ofHeaderReading::unknown;
  if (in.le32() != 124) return ofHeaderReading::refused;
  in.le32();  // flags
  const unsigned height = in.le32(), width = in.le32();
  in.seek(80);
  const uint32_t formatFlags = in.le32();
  const std::string fourCC = in.text(4);
  const unsigned bitCount = in.le32();
  // A file shorter than its 128-byte header holds no picture, yet the decoder takes
  // memory for the size it read before it finds the end.
  if (!in || in.fileSize() < 128) return ofHeaderReading::refused;

  header.type = FIT_BITMAP;
  if ((formatFlags & 0x4) != 0) {  // compressed
    if (fourCC != "DXT1" && fourCC != "DXT3" && fourCC != "DXT5") return ofHeaderReading::refused;
    header.width = width & ~3u;
    header.height = height & ~3u;
    header.bitsPerPixel = 32;
    // Blocks of 4x4 pixels in 8 bytes (DXT1) or 16.
    const uint64_t blocks = ((uint64_t(width) + 3) / 4) * ((uint64_t(height) + 3) / 4);
    header.leastFileBytes = 128 + blocks * (fourCC == "DXT1" ? 8 : 16);
  } else {
    header.width = width;
    header.height = height;
    header.bitsPerPixel = bitCount;
    header.leastFileBytes = 128 + codedRowBytes(width, bitCount) * height;
  }
  // Whether a 32-bit picture is opaque shows only in its pixels; until then it counts as
  // having alpha, as the decoder's own header-only loads say.
  header.colorType = header.bitsPerPixel == 32 ? FIC_RGBALPHA : FIC_RGB;
  return ofHeaderReading::read;
}
