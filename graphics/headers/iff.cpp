// IFF: a FORM of type ILBM (planar) or PBM (chunky) holding chunks of a four-letter type,
// a 32-bit big-endian length and the data, padded to an even length. BMHD gives width,
// height and bit planes; CMAP the colours, which the decoder writes over a grey ramp. Up
// to 8 planes make an 8-bit bitmap, 24 planes RGB; the decoder refuses other depths. A
// file without BMHD, or whose chunks run past its end before BODY, never decodes: the
// decoder goes on reading past the end of the file without end.
#include "headerBytes.h"
#include "leastBytes.h"
#include "palette.h"
#include "pictureHeaderReaders.h"

// IFF tags are four printable characters; zeros or control bytes are no chunk.
static bool isTag(const std::string& type) {
  if (type.size() != 4) return false;
  for (const char c : type)
    if (c < ' ' || c > '~') return false;
  return true;
}

ofHeaderReading readIffHeader(HeaderBytes& in, ofPictureHeader& header) {
  if (in.text(4) != "FORM") return ofHeaderReading::unknown;
  const uint32_t formLength = in.be32();
  const std::string form = in.text(4);
  if (form != "ILBM" && form != "PBM ") return ofHeaderReading::unknown;
  // An empty form holds no picture.
  if (formLength == 0) return ofHeaderReading::refused;

  bool haveSize = false, reachedBody = false;
  unsigned planes = 0, masking = 0, compression = 0;
  Palette palette = Palette::greyRamp();
  // The chunks up to the pixels: the size and the colours come before BODY.
  while (in && !reachedBody) {
    const std::string type = in.text(4);
    const uint32_t length = in.be32();
    const uint64_t next = in.position() + length + (length & 1);
    // A chunk past the end of the file ends the walk, and so do an empty chunk and one that
    // is no chunk: real files have neither before their pixels, and a file of nothing
    // else (zeros to the end of a gigabyte) the decoder would step through eight bytes at
    // a time.
    if (!in || next > in.fileSize() + (length & 1) || length == 0 || !isTag(type)) break;
    reachedBody = type == "BODY";
    if (type == "BMHD") {
      header.width = in.be16();
      header.height = in.be16();
      in.skip(4);  // position
      planes = in.u8();
      masking = in.u8();
      compression = in.u8();
      haveSize = bool(in);
    } else if (type == "CMAP") {
      for (uint32_t i = 0; i < length / 3 && i < 256; i++) {
        const unsigned char red = (unsigned char)in.u8(), green = (unsigned char)in.u8();
        palette.set(i, red, green, (unsigned char)in.u8());
      }
    }
    in.seek(next);
  }
  // Without its size, with a chunk that runs past the end before the pixels, or past the
  // reader's budget, the decoder makes no picture: it reads on past the end of the file
  // without end.
  if (!haveSize || !reachedBody) return ofHeaderReading::refused;
  if (planes == 0 || (planes > 8 && planes != 24)) return ofHeaderReading::refused;
  header.bitsPerPixel = planes == 24 ? 24 : 8;
  // The body's rows: each plane (and a mask plane) of a bit a pixel in whole 16-bit words,
  // or a byte a pixel for PBM, as they are or in ByteRun1's runs of up to 128 bytes.
  const uint64_t rowBytes = form == "PBM " ? codedRowBytes(header.width, 8, 2)
                                           : (planes + (masking == 1 ? 1 : 0)) * codedRowBytes(header.width, 1, 2);
  const uint64_t raw = rowBytes * header.height;
  header.leastFileBytes = compression == 0 ? raw : compression == 1 ? leastRunLengthBytes(raw, 128, 2) : 0;
  header.type = FIT_BITMAP;
  header.colorType = planes == 24 ? FIC_RGB : palette.colorType();
  return ofHeaderReading::read;
}
