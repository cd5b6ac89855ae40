// GIF: the screen descriptor and its colour table, any extension blocks, then the first
// image's descriptor and its own colour table if it has one.
#include "headerBytes.h"
#include "leastBytes.h"
#include "palette.h"
#include "pictureHeaderReaders.h"

// A GIF's colour table: 2^(n+1) three-byte entries, present when bit 7 of the flags is set.
struct GifColourTable {
  size_t colours = 0;
  Palette palette;  // the table's entries, the rest black

  void takeFrom(HeaderBytes& in, unsigned flags) {
    colours = (flags & 0x80) == 0 ? 0 : size_t(2) << (flags & 7);
    palette = Palette();
    for (size_t i = 0; i < colours; i++) {
      const unsigned char red = (unsigned char)in.u8(), green = (unsigned char)in.u8();
      palette.set(i, red, green, (unsigned char)in.u8());
    }
  }
  // The decoder's bitmap depth for this many colours.
  unsigned bitsPerPixel() const { return colours == 0 || colours > 16 ? 8 : colours > 2 ? 4 : 1; }
};

// Skips a chain of data sub-blocks, each a length byte and that many bytes, ending in length 0.
static void skipSubBlocks(HeaderBytes& in) {
  for (unsigned length = in.u8(); in && length != 0; length = in.u8()) in.skip(length);
}

ofHeaderReading readGifHeader(HeaderBytes& in, ofPictureHeader& header) {
  if (in.text(3) != "GIF") return ofHeaderReading::unknown;
  in.skip(3 + 4);  // the version, the logical screen's width and height
  const unsigned screenFlags = in.u8();
  in.skip(2);
  GifColourTable table;
  table.takeFrom(in, screenFlags);

  while (in) {
    switch (in.u8()) {
      case 0x21:  // an extension: its label, then sub-blocks
        in.u8();
        skipSubBlocks(in);
        break;
      case 0x2C: {  // the image descriptor: left, top, width, height, flags
        in.skip(4);
        const unsigned width = in.le16(), height = in.le16(), flags = in.u8();
        if ((flags & 0x80) != 0) table.takeFrom(in, flags);
        if (!in || width == 0 || height == 0) return ofHeaderReading::unknown;
        header.width = width;
        header.height = height;
        header.bitsPerPixel = table.bitsPerPixel();
        header.leastFileBytes = leastLzwBytes(uint64_t(width) * height);
        header.type = FIT_BITMAP;
        header.colorType = header.bitsPerPixel == 8 ? table.palette.colorType() : FIC_PALETTE;
        return ofHeaderReading::read;
      }
      default:  // the trailer, or anything that is not a GIF block: no image
        return ofHeaderReading::unknown;
    }
  }
  return ofHeaderReading::unknown;
}
