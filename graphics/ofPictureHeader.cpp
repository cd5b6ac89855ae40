#include "ofPictureHeader.h"

#include <cstdio>
#include <memory>
#include <vector>

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// Opens a file for reading; it is closed when the result goes.
static File openToRead(const std::string& path) {
  return File(fopen(path.c_str(), "rb"), fclose);
}

// A GIF's colour table: 2^(n+1) three-byte entries, present when bit 7 of the flags is set.
struct GifColourTable {
  std::vector<unsigned char> rgb;

  bool read(FILE* in, int flags) {
    rgb.assign((flags & 0x80) == 0 ? 0 : size_t(3) << ((flags & 7) + 1), 0);
    return fread(rgb.data(), 1, rgb.size(), in) == rgb.size();
  }
  size_t colours() const { return rgb.size() / 3; }
  // The decoder's bitmap depth for this many colours.
  unsigned bitsPerPixel() const { return colours() == 0 || colours() > 16 ? 8 : colours() > 2 ? 4 : 1; }
  // How the decoder judges the palette of an 8-bit bitmap: a rising or falling grey ramp
  // of all 256 entries, or colours.
  FREE_IMAGE_COLOR_TYPE colorType() const {
    if (colours() != 256) return FIC_PALETTE;
    bool rising = true, falling = true;
    for (size_t i = 0; i < 256; i++) {
      const unsigned char* entry = &rgb[i * 3];
      const bool grey = entry[0] == entry[1] && entry[1] == entry[2];
      rising = rising && grey && entry[0] == i;
      falling = falling && grey && entry[0] == 255 - i;
    }
    return rising ? FIC_MINISBLACK : falling ? FIC_MINISWHITE : FIC_PALETTE;
  }
};

// The few bytes a GIF needs to tell its first image's size and depth: the screen
// descriptor and its colour table, any extension blocks, then the image descriptor and
// its own colour table if it has one.
static bool readGifHeader(const std::string& path, ofPictureHeader& header) {
  File file = openToRead(path);
  if (file == nullptr) return false;
  FILE* in = file.get();
  const auto skip = [in](long bytes) { return fseek(in, bytes, SEEK_CUR) == 0; };
  const auto byte = [in]() { return fgetc(in); };  // EOF (-1) at the end of the file
  const auto littleEndian16 = [&]() {
    const int low = byte(), high = byte();
    return low < 0 || high < 0 ? -1 : low | high << 8;
  };
  // Skips a chain of data sub-blocks, each a length byte and that many bytes, ending in length 0.
  const auto skipSubBlocks = [&]() {
    for (int length = byte(); length != 0; length = byte())
      if (length < 0 || !skip(length)) return false;
    return true;
  };

  char signature[6];
  if (fread(signature, 1, 6, in) != 6 || std::string(signature, 3) != "GIF") return false;
  if (!skip(4)) return false;  // the logical screen's width and height
  const int screenFlags = byte();
  GifColourTable table;
  if (screenFlags < 0 || !skip(2) || !table.read(in, screenFlags)) return false;

  for (;;) {
    switch (byte()) {
      case 0x21:  // an extension: its label, then sub-blocks
        if (byte() < 0 || !skipSubBlocks()) return false;
        break;
      case 0x2C: {  // the image descriptor: left, top, width, height, flags
        if (!skip(4)) return false;
        const int width = littleEndian16(), height = littleEndian16(), flags = byte();
        if (width <= 0 || height <= 0 || flags < 0) return false;
        if ((flags & 0x80) != 0 && !table.read(in, flags)) return false;
        header.width = unsigned(width);
        header.height = unsigned(height);
        header.bitsPerPixel = table.bitsPerPixel();
        header.type = FIT_BITMAP;
        header.colorType = header.bitsPerPixel == 8 ? table.colorType() : FIC_PALETTE;
        return true;
      }
      default:  // the trailer, or anything that is not a GIF block: no image
        return false;
    }
  }
}

// A WBMP's first bytes: type 0, a fixed header byte, then width and height as multibyte
// numbers (seven bits a byte, most significant first, the top bit set on all but the
// last). The decoder keeps the low 16 bits of each and allocates a 1-bit bitmap of that
// size. Extension headers are not read: such a file is left to the decoder.
static bool readWbmpHeader(const std::string& path, ofPictureHeader& header) {
  File file = openToRead(path);
  if (file == nullptr) return false;
  FILE* in = file.get();
  const auto multibyte = [in](unsigned& value) {
    value = 0;
    for (int i = 0; i < 5; i++) {  // 32 bits at most
      const int b = fgetc(in);
      if (b < 0) return false;
      value = value << 7 | unsigned(b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  };
  unsigned type = 0, width = 0, height = 0;
  if (!multibyte(type) || type != 0) return false;
  const int fixedHeader = fgetc(in);
  if (fixedHeader < 0 || (fixedHeader & 0x80) != 0) return false;
  if (!multibyte(width) || !multibyte(height)) return false;
  header.width = width & 0xFFFF;
  header.height = height & 0xFFFF;
  header.bitsPerPixel = 1;
  header.type = FIT_BITMAP;
  header.colorType = FIC_MINISBLACK;
  return true;
}

ofPictureHeader ofPictureHeaderOf(FIBITMAP* bitmap) {
  ofPictureHeader header;
  header.width = FreeImage_GetWidth(bitmap);
  header.height = FreeImage_GetHeight(bitmap);
  header.bitsPerPixel = FreeImage_GetBPP(bitmap);
  header.type = FreeImage_GetImageType(bitmap);
  header.colorType = FreeImage_GetColorType(bitmap);
  return header;
}

bool ofReadPictureHeader(FREE_IMAGE_FORMAT format, const std::string& path, ofPictureHeader& header) {
  if (format == FIF_GIF) return readGifHeader(path, header);
  if (format == FIF_WBMP) return readWbmpHeader(path, header);
  if (!FreeImage_FIFSupportsNoPixels(format)) return false;

  FIBITMAP* bitmap = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
  if (bitmap == nullptr) return false;
  header = ofPictureHeaderOf(bitmap);
  FreeImage_Unload(bitmap);
  return true;
}

// Walks a PNG's chunks (a 4-byte big-endian length, a 4-byte type, the data and a 4-byte
// CRC each) to IEND or the end of the file, checking each chunk's data against what is left.
static bool pngChunksFitTheFile(const std::string& path) {
  File file = openToRead(path);
  if (file == nullptr || fseek(file.get(), 0, SEEK_END) != 0) return true;  // the decoder will say
  const long size = ftell(file.get());
  long at = 8;  // past the signature
  unsigned char chunk[8];
  while (at + 8 <= size && fseek(file.get(), at, SEEK_SET) == 0 && fread(chunk, 1, 8, file.get()) == 8) {
    const unsigned long length = (unsigned long)chunk[0] << 24 | chunk[1] << 16 | chunk[2] << 8 | chunk[3];
    if (length > (unsigned long)(size - at - 8)) return false;  // its data runs past the end
    if (std::string(reinterpret_cast<char*>(chunk) + 4, 4) == "IEND") return true;
    at += 12 + long(length);
  }
  return true;
}

bool ofPictureFitsItsFile(FREE_IMAGE_FORMAT format, const std::string& path) {
  return format != FIF_PNG || pngChunksFitTheFile(path);
}
