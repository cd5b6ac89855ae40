// JPEG: the markers up to the first scan, which is as far as the decoder's header-only load
// reads; the frame header gives the size and the number of components. Only the frames
// libjpeg decodes (baseline, extended and progressive, 8 bits a sample) in one, three or
// four components are read here; anything else is left to the decoder's own header-only load.
#include "exif.h"
#include "headerBytes.h"
#include "leastBytes.h"
#include "pictureHeaderReaders.h"

#include <algorithm>
#include <vector>

namespace {

// libjpeg's limit on either side.
const unsigned largestSide = 65500;

// The segments that may come before the first scan of a picture libjpeg decodes, beside
// the frame and the quantisation and Huffman tables: the application segments and
// comments, the arithmetic-coding tables, the restart interval.
bool isMiscellany(unsigned code) {
  return (code >= 0xE0 && code <= 0xEF) || code == 0xFE || code == 0xCC || code == 0xDD;
}

// Reads a quantisation segment's tables (each a precision and number, then 64 values of 8
// or 16 bits), marking each number defined; false when they do not fill the segment.
bool readQuantisationTables(HeaderBytes& in, unsigned length, unsigned& defined) {
  unsigned left = length - 2;
  while (in && left > 0) {
    const unsigned precisionAndNumber = in.u8();
    const unsigned number = precisionAndNumber & 15, tableBytes = (precisionAndNumber >> 4) == 0 ? 64 : 128;
    if (number > 3 || (precisionAndNumber >> 4) > 1 || left < 1 + tableBytes) return false;
    in.skip(tableBytes);
    defined |= 1u << number;
    left -= 1 + tableBytes;
  }
  return bool(in);
}

// Reads a Huffman segment's tables (each a class and number, 16 counts of codes by length,
// then the codes' values), marking each defined: bits 0-3 the DC tables, 4-7 the AC tables.
bool readHuffmanTables(HeaderBytes& in, unsigned length, unsigned& defined) {
  unsigned left = length - 2;
  while (in && left > 0) {
    const unsigned classAndNumber = in.u8();
    const unsigned tableClass = classAndNumber >> 4, number = classAndNumber & 15;
    if (tableClass > 1 || number > 3 || left < 17) return false;
    unsigned values = 0;
    for (int i = 0; i < 16; i++) values += in.u8();
    if (values > 256 || left < 17 + values) return false;
    in.skip(values);
    defined |= 1u << (tableClass * 4 + number);
    left -= 17 + values;
  }
  return bool(in);
}

// Reads an APP1 segment; when it is EXIF ("Exif" and two zeros, then a TIFF structure),
// gives its orientation and says so. The segment is read whole: 64 KiB at most.
bool readExifSegment(HeaderBytes& in, unsigned length, unsigned& orientation) {
  std::vector<unsigned char> segment(length - 2);
  in.copy(segment.data(), segment.size());
  static const unsigned char exifMark[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (!in || segment.size() < sizeof exifMark || !std::equal(exifMark, exifMark + 6, segment.begin())) return false;
  orientation = exifOrientation(segment.data() + sizeof exifMark, segment.size() - sizeof exifMark);
  return true;
}

// A frame's components, each with its sampling, a picture of width by height.
struct Frame {
  unsigned width, height, components;
  const unsigned* across;
  const unsigned* down;

  // Component i's 8x8 blocks across and down: the picture at its sampling, rounded up.
  void blocksOf(unsigned i, size_t& wide, size_t& high) const {
    const unsigned mostAcross = *std::max_element(across, across + components);
    const unsigned mostDown = *std::max_element(down, down + components);
    wide = (size_t(width) * across[i] + 8 * mostAcross - 1) / (8 * mostAcross);
    high = (size_t(height) * down[i] + 8 * mostDown - 1) / (8 * mostDown);
  }
};

// What libjpeg holds while it decodes a picture of more than one scan (progressive, or
// its components in scans of their own): every coefficient of the picture, 64 of two bytes
// for each 8x8 block of each component, its rows and columns of blocks rounded up to whole
// units of its sampling. However small the picture asked for, these are the file's.
size_t wholeCoefficientBytes(const Frame& frame) {
  size_t bytes = 0;
  for (unsigned i = 0; i < frame.components; i++) {
    size_t blocksWide = 0, blocksHigh = 0;
    frame.blocksOf(i, blocksWide, blocksHigh);
    const unsigned across = frame.across[i], down = frame.down[i];
    const size_t wholeUnitsWide = (blocksWide + across - 1) / across * across;
    const size_t wholeUnitsHigh = (blocksHigh + down - 1) / down * down;
    bytes += wholeUnitsWide * wholeUnitsHigh * 64 * sizeof(short);
  }
  return bytes;
}

// The fewest bytes a Huffman-coded picture's scans take: every block of every component
// has its DC coefficient coded at least once, in a code of one bit at the least.
// Progressive scans of AC coefficients can skip tens of thousands of blocks in one code,
// so they add nothing here; nor does a sequential scan's end of block, another bit a
// block, so that a photo cut short (libjpeg shows what it holds and fills the rest) still
// shows while it holds half of that.
uint64_t leastScanBytes(const Frame& frame) {
  uint64_t blocks = 0;
  for (unsigned i = 0; i < frame.components; i++) {
    size_t blocksWide = 0, blocksHigh = 0;
    frame.blocksOf(i, blocksWide, blocksHigh);
    blocks += uint64_t(blocksWide) * blocksHigh;
  }
  return (blocks + 7) / 8;
}

bool isDecodedFrame(unsigned code) {
  return code == 0xC0 || code == 0xC1 || code == 0xC2;
}

// Whether a progressive picture's scan is one libjpeg takes, which it checks as it reads the
// first: the DC coefficients alone, or a band of AC coefficients of one component; each
// refinement one bit below the one before. (A sequential picture's scan that is not the
// whole spectrum only draws a warning.)
bool isProgressiveScan(unsigned spectralStart, unsigned spectralEnd, unsigned approximation, unsigned scanComponents) {
  const unsigned high = approximation >> 4, low = approximation & 15;
  const bool band = spectralStart == 0 ? spectralEnd == 0
                                       : spectralStart <= spectralEnd && spectralEnd <= 63 && scanComponents == 1;
  return band && (high == 0 || low == high - 1) && low <= 13;
}

}  // namespace

ofHeaderReading readJpegHeader(HeaderBytes& in, ofPictureHeader& header) {
  if (in.u8() != 0xFF || in.u8() != 0xD8) return ofHeaderReading::unknown;
  unsigned width = 0, height = 0, components = 0;
  unsigned char componentIds[4] = {};
  unsigned across[4] = {}, down[4] = {};  // each component's sampling
  unsigned firstScanComponents = 0;
  unsigned tablesUsed = 0, tablesDefined = 0;  // quantisation tables, a bit for each number
  unsigned huffmanDefined = 0;
  bool progressive = false;
  unsigned orientation = 1;
  bool exifSeen = false;
  for (;;) {
    if (in.u8() != 0xFF) return ofHeaderReading::unknown;
    unsigned code = in.u8();
    while (in && code == 0xFF) code = in.u8();  // fill before a marker
    const unsigned length = in.be16();
    if (!in || length < 2) return ofHeaderReading::unknown;
    if (code == 0xDA) {  // the first scan: its components must be the frame's, their tables defined
      const unsigned scanComponents = in.u8();
      firstScanComponents = scanComponents;
      if (components == 0 || (tablesUsed & ~tablesDefined) != 0 || scanComponents == 0 ||
          scanComponents > components || length != 6 + 2 * scanComponents)
        return ofHeaderReading::unknown;
      unsigned huffmanUsedDc = 0, huffmanUsedAc = 0;
      for (unsigned i = 0; i < scanComponents; i++) {
        const unsigned id = in.u8(), tables = in.u8();
        bool inFrame = false;
        for (unsigned j = 0; j < components; j++) inFrame = inFrame || componentIds[j] == id;
        if (!inFrame || (tables >> 4) > 3 || (tables & 15) > 3) return ofHeaderReading::unknown;
        huffmanUsedDc |= 1u << (tables >> 4);
        huffmanUsedAc |= 1u << (4 + (tables & 15));
      }
      const unsigned spectralStart = in.u8(), spectralEnd = in.u8(), approximation = in.u8();
      if (progressive) {
        // The progressive decoder wants the scan's own tables at once (a DC refinement none);
        // the sequential one falls back on the standard tables where a file has none.
        if (!isProgressiveScan(spectralStart, spectralEnd, approximation, scanComponents))
          return ofHeaderReading::unknown;
        const unsigned needed = spectralStart != 0 ? huffmanUsedAc : (approximation >> 4) == 0 ? huffmanUsedDc : 0;
        if ((needed & ~huffmanDefined) != 0) return ofHeaderReading::unknown;
      }
      break;
    }
    if (isDecodedFrame(code)) {
      if (components != 0) return ofHeaderReading::unknown;  // a second frame
      progressive = code == 0xC2;
      const unsigned precision = in.u8();
      height = in.be16();
      width = in.be16();
      components = in.u8();
      if (precision != 8 || (components != 1 && components != 3 && components != 4) || length != 8 + 3 * components)
        return ofHeaderReading::unknown;
      for (unsigned i = 0; i < components; i++) {
        componentIds[i] = (unsigned char)in.u8();
        const unsigned sampling = in.u8(), table = in.u8();
        across[i] = sampling >> 4, down[i] = sampling & 15;
        if (across[i] < 1 || across[i] > 4 || down[i] < 1 || down[i] > 4 || table > 3) return ofHeaderReading::unknown;
        tablesUsed |= 1u << table;
      }
    } else if (code == 0xDB) {
      if (!readQuantisationTables(in, length, tablesDefined)) return ofHeaderReading::unknown;
    } else if (code == 0xC4) {
      if (!readHuffmanTables(in, length, huffmanDefined)) return ofHeaderReading::unknown;
    } else if (code == 0xE1 && !exifSeen) {
      // The first EXIF segment holds the orientation.
      exifSeen = readExifSegment(in, length, orientation);
    } else if (isMiscellany(code)) {
      in.skip(length - 2);
    } else {
      return ofHeaderReading::unknown;
    }
  }
  if (!in || width == 0 || height == 0 || width > largestSide || height > largestSide) return ofHeaderReading::unknown;
  header.width = width;
  header.height = height;
  header.type = FIT_BITMAP;
  // Grey stays grey; YCbCr, RGB and CMYK all come out RGB.
  header.bitsPerPixel = components == 1 ? 8 : 24;
  header.colorType = components == 1 ? FIC_MINISBLACK : FIC_RGB;
  const Frame frame = {width, height, components, across, down};
  if (progressive || firstScanComponents < components) header.decoderWorkBytes = wholeCoefficientBytes(frame);
  header.leastFileBytes = leastScanBytes(frame);
  header = ofShownAs(header, orientation);
  return ofHeaderReading::read;
}
