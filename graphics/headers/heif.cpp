// HEIF: a chain of boxes (a 32-bit length, 1 for a 64-bit one after the type, 0 to the end
// of the file; a four-letter type). The meta box holds the items: the primary item (pitm),
// their properties (ipco, numbered from 1) and which item has which (ipma): its size
// before turning (ispe), its rotation (irot) and mirroring (imir), its bits a channel
// (pixi). An auxiliary item referring to the primary one (iref auxl) whose auxC says it is
// an alpha plane is its alpha. The
// meta box is read whole, within a header's budget, and walked in memory.
#include "heif.h"

#include "headerBytes.h"
#include "ofMath.h"
#include "pictureHeaderReaders.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

FREE_IMAGE_FORMAT heifFormat() {
  return FreeImage_GetFIFFromFormat(HEIF_FORMAT_NAME);
}

// Whether four bytes name a HEIF brand.
static bool isHeifBrand(const unsigned char* brand) {
  static const char* const brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm",
                                       "hevs", "avif", "avis", "mif1", "msf1"};
  for (const char* known : brands)
    if (memcmp(brand, known, 4) == 0) return true;
  return false;
}

bool isHeifStart(const unsigned char* head, size_t length) {
  if (length < 12 || memcmp(head + 4, "ftyp", 4) != 0) return false;
  if (isHeifBrand(head + 8)) return true;
  // The compatible brands follow the major one and its version, to the box's end.
  const size_t boxLength = size_t(head[0]) << 24 | size_t(head[1]) << 16 | size_t(head[2]) << 8 | size_t(head[3]);
  for (size_t at = 16; at + 4 <= std::min(length, boxLength); at += 4)
    if (isHeifBrand(head + at)) return true;
  return false;
}

namespace {

// The bytes of a box, walked with bounds: any read past them fails the walk for good.
class BoxBytes {
public:
  BoxBytes(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {}

  explicit operator bool() const { return ok_; }
  size_t position() const { return at_; }
  size_t left() const { return ok_ ? size_ - at_ : 0; }
  bool has(size_t length) const { return ok_ && length <= size_ - at_; }

  uint64_t number(size_t length) {
    if (!has(length)) return fail();
    uint64_t value = 0;
    for (size_t i = 0; i < length; i++) value = value << 8 | bytes_[at_ + i];
    at_ += length;
    return value;
  }
  std::string type() {
    if (!has(4)) return fail(), "";
    const std::string text(reinterpret_cast<const char*>(bytes_ + at_), 4);
    at_ += 4;
    return text;
  }
  void skip(size_t length) { has(length) ? at_ += length : fail(); }
  // The box that starts here: its type and its contents, which the walk then steps over.
  bool next(std::string& type, BoxBytes& contents) {
    const size_t start = at_;
    uint64_t length = number(4);
    type = this->type();
    if (length == 1) length = number(8);
    if (length == 0) length = size_ - start;
    const size_t header = at_ - start;
    if (!ok_ || length < header || length - header > left()) return fail() != 0;
    contents = BoxBytes(bytes_ + at_, size_t(length - header));
    at_ += size_t(length - header);
    return true;
  }

private:
  uint64_t fail() {
    ok_ = false;
    return 0;
  }

  const unsigned char* bytes_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

// What the meta box tells of the primary item.
struct PrimaryItem {
  uint32_t id = 0;
  uint32_t width = 0, height = 0;  // as the transformations so far leave it: ispe, then clap and irot
  unsigned bitsPerChannel = 8;     // pixi
  bool alpha = false;              // an auxl item refers to it
  // Its rotations and mirrorings, in the order they apply: as a 2x2 matrix on the
  // picture's centred coordinates (x to the right, y down).
  int transform[4] = {1, 0, 0, 1};
  bool turned = false;
};

void applyTransform(PrimaryItem& item, const int by[4]) {
  const int* t = item.transform;
  const int product[4] = {by[0] * t[0] + by[1] * t[2], by[0] * t[1] + by[1] * t[3], by[2] * t[0] + by[3] * t[2],
                          by[2] * t[1] + by[3] * t[3]};
  memcpy(item.transform, product, sizeof product);
  item.turned = true;
}

// The EXIF orientation whose turn is the item's transform.
unsigned orientationOf(const PrimaryItem& item) {
  static const int orientations[8][4] = {{1, 0, 0, 1},  {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
                                         {0, 1, 1, 0},  {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0}};
  for (unsigned i = 0; i < 8; i++)
    if (memcmp(orientations[i], item.transform, sizeof item.transform) == 0) return i + 1;
  return 1;
}

// irot: anticlockwise quarter turns, in the low two bits; imir: the axis in the low bit, as
// the format's current edition and libheif read it (0: top and bottom change places; 1:
// left and right).
void applyProperty(const std::string& type, BoxBytes property, PrimaryItem& item) {
  static const int quarterAnticlockwise[4] = {0, 1, -1, 0};
  static const int leftRight[4] = {-1, 0, 0, 1}, topBottom[4] = {1, 0, 0, -1};
  if (type == "ispe") {
    property.skip(4);
    item.width = uint32_t(property.number(4));
    item.height = uint32_t(property.number(4));
  } else if (type == "pixi") {
    property.skip(4);
    const unsigned channels = unsigned(property.number(1));
    for (unsigned i = 0; i < channels && property; i++) {
      const unsigned bits = unsigned(property.number(1));
      if (bits > item.bitsPerChannel || i == 0) item.bitsPerChannel = bits;
    }
  } else if (type == "clap") {
    // The clean aperture's width and height, each a fraction, rounded as libheif rounds them.
    uint64_t fraction[4];
    for (uint64_t& part : fraction) part = property.number(4);
    if (property && fraction[1] != 0 && fraction[3] != 0) {
      item.width = uint32_t((fraction[0] + fraction[1] / 2) / fraction[1]);
      item.height = uint32_t((fraction[2] + fraction[3] / 2) / fraction[3]);
    }
  } else if (type == "irot") {
    const unsigned turns = unsigned(property.number(1)) & 3;
    for (unsigned i = 0; i < turns; i++) applyTransform(item, quarterAnticlockwise);
    if (turns % 2 == 1) std::swap(item.width, item.height);
  } else if (type == "imir") {
    applyTransform(item, (property.number(1) & 1) == 0 ? topBottom : leftRight);
  }
}

using Properties = std::vector<std::pair<std::string, BoxBytes>>;

// ipma: for each item, its properties by number (1-based, 7 or 15 bits, the top bit
// saying whether it is essential), added to what earlier ipma boxes gave the item: a file
// may have one box for all its items, or one for each.
void readAssociations(BoxBytes ipma, size_t propertyCount, std::map<uint32_t, std::vector<size_t>>& ofItem) {
  const unsigned version = unsigned(ipma.number(1));
  const bool wideIndex = (ipma.number(3) & 1) != 0;
  const uint64_t entries = ipma.number(4);
  for (uint64_t e = 0; e < entries && ipma; e++) {
    const uint32_t id = uint32_t(ipma.number(version < 1 ? 2 : 4));
    const unsigned count = unsigned(ipma.number(1));
    for (unsigned a = 0; a < count && ipma; a++) {
      const unsigned index = unsigned(ipma.number(wideIndex ? 2 : 1)) & (wideIndex ? 0x7FFF : 0x7F);
      if (index >= 1 && index <= propertyCount) ofItem[id].push_back(index - 1);
    }
  }
}

// The primary item's properties applied in their order, its size (ispe) first: the
// transformations that follow it apply to the picture it sizes.
void applyProperties(const std::vector<size_t>& indices, const Properties& properties, PrimaryItem& item) {
  for (const bool sizes : {true, false})
    for (const size_t index : indices)
      if ((properties[index].first == "ispe") == sizes)
        applyProperty(properties[index].first, properties[index].second, item);
}

// Whether an item's auxC property says it is an alpha plane, by the URN of either standard
// that names one. Other auxiliary pictures (a depth map, an HDR gain map) are decoded on
// their own, not into the primary's pixels.
bool isAlphaPlane(const std::vector<size_t>& indices, const Properties& properties) {
  for (const size_t index : indices) {
    if (properties[index].first != "auxC") continue;
    BoxBytes auxC = properties[index].second;
    auxC.skip(4);  // version and flags
    std::string urn;
    while (auxC.left() > 0 && urn.size() < 256) {
      const char c = char(auxC.number(1));
      if (c == '\0') break;
      urn += c;
    }
    return urn == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha" || urn == "urn:mpeg:hevc:2015:auxid:1";
  }
  return false;
}

// iref: references from one item to others; an auxl from an alpha plane to the primary is
// its alpha.
void findAlpha(BoxBytes iref, const std::map<uint32_t, std::vector<size_t>>& ofItem, const Properties& properties,
               PrimaryItem& item) {
  const unsigned version = unsigned(iref.number(1));
  iref.skip(3);
  const size_t idBytes = version == 0 ? 2 : 4;
  std::string type;
  BoxBytes reference(nullptr, 0);
  while (iref.left() > 0 && iref.next(type, reference)) {
    const uint32_t from = uint32_t(reference.number(idBytes));
    const unsigned count = unsigned(reference.number(2));
    for (unsigned i = 0; i < count && reference; i++) {
      const uint32_t to = uint32_t(reference.number(idBytes));
      const auto fromProperties = ofItem.find(from);
      if (type == "auxl" && to == item.id && fromProperties != ofItem.end() &&
          isAlphaPlane(fromProperties->second, properties))
        item.alpha = true;
    }
  }
}

bool readPrimaryItem(BoxBytes meta, PrimaryItem& item) {
  meta.skip(4);  // version and flags
  std::string type;
  BoxBytes box(nullptr, 0), iref(nullptr, 0);
  bool pictures = false, hasIref = false;
  Properties properties;
  std::vector<BoxBytes> ipmas;
  while (meta.left() > 0 && meta.next(type, box)) {
    if (type == "hdlr") {
      box.skip(8);
      pictures = box.type() == "pict";
    } else if (type == "pitm") {
      const unsigned version = unsigned(box.number(1));
      box.skip(3);
      item.id = uint32_t(box.number(version == 0 ? 2 : 4));
    } else if (type == "iref") {
      iref = box;
      hasIref = true;
    } else if (type == "iprp") {
      std::string inner;
      BoxBytes part(nullptr, 0);
      while (box.left() > 0 && box.next(inner, part)) {
        if (inner == "ipco") {
          std::string propertyType;
          BoxBytes property(nullptr, 0);
          while (part.left() > 0 && part.next(propertyType, property)) properties.emplace_back(propertyType, property);
        } else if (inner == "ipma") {
          ipmas.push_back(part);
        }
      }
    }
  }
  if (!meta || !pictures || item.id == 0 || ipmas.empty()) return false;
  std::map<uint32_t, std::vector<size_t>> ofItem;
  for (const BoxBytes& ipma : ipmas) readAssociations(ipma, properties.size(), ofItem);
  applyProperties(ofItem[item.id], properties, item);
  if (hasIref) findAlpha(iref, ofItem, properties, item);
  return item.width > 0 && item.height > 0;
}

}  // namespace

// libheif's largest side.
static const uint32_t largestHeifSide = 32768;

ofHeaderReading readHeifHeader(HeaderBytes& in, ofPictureHeader& header) {
  // The top-level boxes to meta, which is read whole.
  while (in) {
    const uint64_t start = in.position();
    uint64_t length = in.be32();
    const std::string type = in.text(4);
    if (length == 1) length = in.be64();
    const uint64_t headerLength = in.position() - start;
    if (!in || length == 0 || length < headerLength) return ofHeaderReading::unknown;
    if (type == "meta") {
      if (length - headerLength > HeaderBytes::mostBytesRead) {
        in.failPastBudget();
        return ofHeaderReading::unknown;
      }
      std::vector<unsigned char> meta(size_t(length - headerLength));
      in.copy(meta.data(), meta.size());
      PrimaryItem item;
      if (!in || !readPrimaryItem(BoxBytes(meta.data(), meta.size()), item)) return ofHeaderReading::unknown;
      // libheif decodes nothing larger (its own limit, a guard against pictures that claim
      // gigapixels): no coding bounds what a few bytes of HEVC or AV1 may declare.
      if (item.width > largestHeifSide || item.height > largestHeifSide) return ofHeaderReading::refused;
      const bool alpha = item.alpha;
      // The size shown; its orientation is told, the turn already in the size.
      header.width = item.width;
      header.height = item.height;
      header.orientation = item.turned ? orientationOf(item) : 1;
      header.type = FIT_BITMAP;
      header.bitsPerPixel = alpha ? 32 : 24;
      header.colorType = alpha ? FIC_RGBALPHA : FIC_RGB;
      // While decoding, libheif holds the picture's planes (up to 4:4:4, two bytes a sample
      // past 8 bits) and the 8-bit RGB(A) it makes of them; past 8 bits, 16-bit RGB(A) too.
      const unsigned channels = alpha ? 4 : 3, sampleBytes = item.bitsPerChannel > 8 ? 2 : 1;
      const unsigned bytesPerPixel = channels * sampleBytes + channels + (sampleBytes == 2 ? 2 * channels : 0);
      header.decoderWorkBytes = ofSaturatingProduct(item.width, item.height, bytesPerPixel);
      return ofHeaderReading::read;
    }
    in.skip(length - headerLength);
  }
  return ofHeaderReading::unknown;
}
