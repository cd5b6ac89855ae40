// KOALA: a Commodore 64 multicolour picture, always 320x200 in 16 colours, after a
// two-byte load address.
#include "headerBytes.h"
#include "pictureHeaderReaders.h"

ofHeaderReading readKoalaHeader(HeaderBytes& in, ofPictureHeader& header) {
  in.le16();
  if (!in) return ofHeaderReading::unknown;
  header.width = 320;
  header.height = 200;
  header.bitsPerPixel = 4;
  header.type = FIT_BITMAP;
  header.colorType = FIC_PALETTE;
  return ofHeaderReading::read;
}
