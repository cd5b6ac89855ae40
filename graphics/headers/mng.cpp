// MNG: a PNG-style signature and chunks (a 32-bit big-endian length, a four-letter type,
// the data, a CRC). The decoder shows the first image the stream holds: a PNG from its
// IHDR, or a JNG from its JHDR. A PNG's header is read as a PNG file's is, from its chunks
// up to the pixel data (IHDR, a palette, transparency...); a JNG is grey or colour, with
// alpha as RGBA.
#include "pictureHeaderReaders.h"
#include "pngChunks.h"

// JHDR: width, height, colour type (8 grey, 10 colour, 12 grey and alpha, 14 colour and alpha).
static ofHeaderReading readJngHeaderChunk(HeaderBytes& in, ofPictureHeader& header) {
  header.width = in.be32();
  header.height = in.be32();
  const unsigned colourType = in.u8();
  if (!in || (colourType != 8 && colourType != 10 && colourType != 12 && colourType != 14)) return ofHeaderReading::unknown;
  const bool alpha = colourType >= 12;
  header.type = FIT_BITMAP;
  header.bitsPerPixel = alpha ? 32 : colourType == 8 ? 8 : 24;
  header.colorType = alpha ? FIC_RGBALPHA : colourType == 8 ? FIC_MINISBLACK : FIC_RGB;
  return ofHeaderReading::read;
}

ofHeaderReading readMngHeader(HeaderBytes& in, ofPictureHeader& header) {
  if (in.text(8) != "\x8AMNG\r\n\x1A\n") return ofHeaderReading::unknown;
  while (in) {
    const uint32_t length = in.be32();
    const std::string type = in.text(4);
    // A stream that ends without an image holds none, nor one whose chunks stop being
    // chunks; the decoder reads on past either without end, so a stream that goes on past
    // the reader's budget before its image is refused too.
    if (!in || type == "MEND" || !isPngChunkType(type)) return ofHeaderReading::refused;
    if (type == "JHDR") return readJngHeaderChunk(in, header);
    if (type == "IHDR") {
      in.seek(in.position() - 8);
      return readPngChunks(in, header);
    }
    in.skip(uint64_t(length) + 4);  // the data and the CRC
  }
  return ofHeaderReading::refused;
}
