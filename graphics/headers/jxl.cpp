// JPEG XL: the codestream's headers are bits, least significant first. Its size header
// (the picture's height, and its width or the ratio that makes it from the height), then
// the image's metadata: its orientation, bits a sample and extra channels (one of which
// may be alpha). Numbers are coded as a selector of two bits
// choosing one of four ways to read them (a constant, or so many bits plus an offset). In
// the container, the codestream is the contents of the jxlc box, or of jxlp boxes in turn
// (the first holding the headers, after a four-byte index).
#include "jxl.h"

#include "headerBytes.h"
#include "ofMath.h"
#include "pictureHeaderReaders.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

FREE_IMAGE_FORMAT jxlFormat() {
  return FreeImage_GetFIFFromFormat(JXL_FORMAT_NAME);
}

static const unsigned char codestreamSignature[] = {0xFF, 0x0A};
static const unsigned char containerSignature[] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

bool isJxlStart(const unsigned char* head, size_t length) {
  return (length >= sizeof codestreamSignature && memcmp(head, codestreamSignature, sizeof codestreamSignature) == 0) ||
         (length >= sizeof containerSignature && memcmp(head, containerSignature, sizeof containerSignature) == 0);
}

namespace {

// The codestream's bits, least significant first; any read past the bytes fails the walk
// for good.
class Bits {
public:
  Bits(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  explicit operator bool() const { return ok_; }

  uint32_t read(unsigned count) {
    uint32_t value = 0;
    for (unsigned i = 0; i < count; i++, at_++) {
      if (at_ / 8 >= bytes_.size()) {
        ok_ = false;
        return 0;
      }
      value |= uint32_t(bytes_[at_ / 8] >> (at_ % 8) & 1) << i;
    }
    return value;
  }
  bool flag() { return read(1) != 0; }

  // One of four ways to read a number, chosen by two bits: a constant (bits 0), or so many
  // bits plus an offset.
  struct Way {
    unsigned bits;
    uint32_t offset;
  };
  uint32_t number(Way a, Way b, Way c, Way d) {
    const Way ways[4] = {a, b, c, d};
    const Way way = ways[read(2)];
    return way.offset + read(way.bits);
  }
  // An enumeration's value.
  uint32_t choice() { return number({0, 0}, {0, 1}, {4, 2}, {6, 18}); }

private:
  const std::vector<unsigned char>& bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

constexpr Bits::Way value(uint32_t constant) {
  return {0, constant};
}

// The picture's size: height, then width, both in eights for a small one.
bool readSize(Bits& in, uint32_t& width, uint32_t& height) {
  const bool small = in.flag();
  const auto side = [&in, small]() -> uint32_t {
    return small ? 8 * (in.read(5) + 1) : in.number({9, 1}, {13, 1}, {18, 1}, {30, 1});
  };
  height = side();
  // The width as a ratio of the height, or given.
  static const uint32_t ratios[8][2] = {{0, 0}, {1, 1}, {12, 10}, {4, 3}, {3, 2}, {16, 9}, {5, 4}, {2, 1}};
  const uint32_t ratio = in.read(3);
  width = ratio == 0 ? side() : uint32_t(uint64_t(height) * ratios[ratio][0] / ratios[ratio][1]);
  return bool(in);
}

void skipBitDepth(Bits& in) {
  if (in.flag())  // floating point: its bits, then its exponent's
    in.number(value(32), value(16), value(24), {6, 1}), in.read(4);
  else
    in.number(value(8), value(10), value(12), {6, 1});
}

// What the headers say the decoder gives: its size as stored, orientation, alpha; and how
// many channels it holds beside its colours.
struct Picture {
  uint32_t width = 0, height = 0;
  unsigned orientation = 1;
  bool alpha = false;
  uint32_t extraChannels = 0;
};

bool readHeaders(Bits& in, Picture& picture) {
  if (in.read(8) != 0xFF || in.read(8) != 0x0A || !readSize(in, picture.width, picture.height)) return false;
  if (in.flag()) return bool(in);  // every field as its default: 8-bit sRGB, upright, no alpha
  const bool extraFields = in.flag();
  if (extraFields) {
    picture.orientation = 1 + in.read(3);
    uint32_t ignored;
    if (in.flag()) readSize(in, ignored, ignored);  // its intrinsic size
    if (in.flag()) {                                // a preview's size
      const bool eights = in.flag();
      const auto side = [&in, eights] {
        if (eights)
          in.number(value(16), value(32), {5, 1}, {9, 33});
        else
          in.number({6, 1}, {8, 65}, {10, 321}, {12, 1345});
      };
      side();
      if (in.read(3) == 0) side();
    }
    if (in.flag()) {  // an animation: ticks a second, loops, timecodes
      in.number(value(100), value(1000), {10, 1}, {30, 1});
      in.number(value(1), value(1001), {8, 1}, {10, 1});
      in.number(value(0), {3, 0}, {16, 0}, {32, 0});
      in.flag();
    }
  }
  skipBitDepth(in);
  in.flag();  // whether 16-bit buffers suffice
  picture.extraChannels = in.number(value(0), value(1), {4, 2}, {12, 1});
  for (uint32_t channel = 0; channel < picture.extraChannels && in; channel++) {
    if (in.flag()) {  // every field as its default: an 8-bit alpha
      picture.alpha = true;
      continue;
    }
    const uint32_t type = in.choice();
    skipBitDepth(in);
    in.number(value(0), value(3), value(4), {3, 1});  // its scale
    const uint32_t nameBytes = in.number(value(0), {4, 0}, {5, 16}, {10, 48});
    for (uint32_t i = 0; i < nameBytes && in; i++) in.read(8);
    enum { alpha = 0, spotColour = 2, colourFilterArray = 5 };
    if (type == alpha) picture.alpha = true, in.flag();
    if (type == spotColour) in.read(16), in.read(16), in.read(16), in.read(16);
    if (type == colourFilterArray) in.number(value(1), {2, 0}, {4, 3}, {8, 19});
  }
  return bool(in);
}

// At most this much of the codestream is read for its headers: an extra channel's name
// takes up to 1071 bytes, and a few channels fit.
const size_t headersBytes = 8192;

// The codestream's first bytes: the file's own, or its jxlc or first jxlp box's contents.
bool codestreamStart(HeaderBytes& in, std::vector<unsigned char>& bytes) {
  in.seek(0);
  uint64_t length = in.fileSize();
  if (in.u8() != 0xFF) {
    in.seek(0);
    while (in) {
      const uint64_t start = in.position();
      length = in.be32();
      const std::string type = in.text(4);
      if (length == 1) length = in.be64();
      if (length == 0) length = in.fileSize() - start;
      const uint64_t boxHeader = in.position() - start;
      if (!in || length < boxHeader) return false;
      length -= boxHeader;
      if (type == "jxlc") break;
      if (type == "jxlp") {
        if (length < 4) return false;
        in.skip(4);
        length -= 4;
        break;
      }
      in.skip(length);
    }
  } else {
    in.seek(0);
  }
  if (!in) return false;
  bytes.resize(size_t(std::min<uint64_t>({length, in.fileSize() - in.position(), headersBytes})));
  in.copy(bytes.data(), bytes.size());
  return bool(in);
}

}  // namespace

ofHeaderReading readJxlHeader(HeaderBytes& in, ofPictureHeader& header) {
  std::vector<unsigned char> bytes;
  if (!codestreamStart(in, bytes)) return ofHeaderReading::unknown;
  Bits bits(bytes);
  Picture picture;
  if (!readHeaders(bits, picture)) return ofHeaderReading::unknown;
  // The size shown; its orientation is told, the turn already in the size.
  const bool sideways = ofTurnsSideways(picture.orientation);
  header.width = sideways ? picture.height : picture.width;
  header.height = sideways ? picture.width : picture.height;
  header.orientation = picture.orientation;
  header.type = FIT_BITMAP;
  // Grey or colour, the decoder gives red, green and blue.
  header.bitsPerPixel = picture.alpha ? 32 : 24;
  header.colorType = picture.alpha ? FIC_RGBALPHA : FIC_RGB;
  // What libjxl holds while it decodes, as measured with 12-megapixel photos here: of a
  // picture of colours alone, some 8 bytes a pixel beside the pixels it gives (a load's
  // peak 119 MB, lossy; 105 MB, lossless), counted as a frame of 32-bit numbers and 16-bit
  // pixels given (an HDR picture's), 18 bytes a pixel; of one with other channels (alpha),
  // lossy, two frames of 32-bit numbers for every channel (a load's peak 529 MB, 44 bytes a
  // pixel), counted as three.
  const uint64_t channels = 3 + uint64_t(picture.extraChannels);
  const uint64_t bytesPerPixel = picture.extraChannels == 0 ? channels * (4 + 2) : channels * (3 * 4);
  header.decoderWorkBytes = ofSaturatingProduct(picture.width, picture.height, size_t(bytesPerPixel));
  return ofHeaderReading::read;
}
