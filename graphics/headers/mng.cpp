// MNG: a PNG-style signature and chunks (a 32-bit big-endian length, a four-letter type,
// the data, a CRC). The decoder shows the first image the stream holds: a PNG from its
// IHDR, or a JNG from its JHDR. A PNG's header is read by the PNG decoder itself, from a
// PNG made of its chunks up to the pixel data (IHDR, a palette, transparency...); a JNG is
// grey or colour, with alpha as RGBA.
#include "headerBytes.h"
#include "pictureHeaderReaders.h"

#include <vector>

// The chunks before a PNG's pixel data are a few hundred bytes; a stream that goes on far
// longer before its data is not read here.
static const uint64_t mostChunkBytesBeforeData = 1 << 20;

// The PNG decoder's header-only load of a PNG holding the given chunks, then empty data
// and end chunks (the decoder reads up to the data).
static ofHeaderReading readPngHeaderChunks(const std::vector<BYTE>& chunks, ofPictureHeader& header) {
  std::vector<BYTE> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.insert(png.end(), chunks.begin(), chunks.end());
  static const BYTE end[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E,
                             0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  png.insert(png.end(), std::begin(end), std::end(end));
  FIMEMORY* memory = FreeImage_OpenMemory(png.data(), DWORD(png.size()));
  FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_PNG, memory, FIF_LOAD_NOPIXELS);
  FreeImage_CloseMemory(memory);
  if (bitmap == nullptr) return ofHeaderReading::unknown;
  header = ofPictureHeaderOf(bitmap);
  FreeImage_Unload(bitmap);
  return ofHeaderReading::read;
}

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

// The chunks from `start` to the first IDAT, or none when they do not end in one.
static std::vector<BYTE> chunksBeforeData(HeaderBytes& in, uint64_t start) {
  in.seek(start);
  for (;;) {
    const uint64_t at = in.position();
    const uint32_t length = in.be32();
    const std::string type = in.text(4);
    if (!in || at - start > mostChunkBytesBeforeData || type == "IEND") return {};
    if (type == "IDAT") {
      std::vector<BYTE> chunks(at - start);
      in.seek(start);
      in.read(chunks.data(), chunks.size());
      return in ? chunks : std::vector<BYTE>();
    }
    in.skip(uint64_t(length) + 4);
  }
}

ofHeaderReading readMngHeader(const std::string& path, ofPictureHeader& header) {
  HeaderBytes in(path);
  if (in.text(8) != "\x8AMNG\r\n\x1A\n") return ofHeaderReading::unknown;
  while (in) {
    const uint32_t length = in.be32();
    const std::string type = in.text(4);
    // A stream that ends without an image holds none; the decoder reads on past its end without end.
    if (!in || type == "MEND") return ofHeaderReading::refused;
    if (type == "JHDR") return readJngHeaderChunk(in, header);
    if (type == "IHDR") return readPngHeaderChunks(chunksBeforeData(in, in.position() - 8), header);
    in.skip(uint64_t(length) + 4);  // the data and the CRC
  }
  return ofHeaderReading::refused;
}
