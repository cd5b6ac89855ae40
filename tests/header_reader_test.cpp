// Headers read before decoding: on every test picture, what the decoder then gives; every
// readable format has a reader; the JPEG and PNG headers read in the program, against the
// decoder's own header-only load, on headers written byte by byte (every colour type, depth
// and transparency of a PNG, the JPEG frames libjpeg decodes); and the files our readers
// leave alone, which must come to the decoder's verdict through its confined load.
#include "headers/heif.h"
#include "headers/pictureHeaderReaders.h"
#include "ofImage.h"
#include "ofPictureReading.h"
#include "picture_files.h"

#include <gtest/gtest.h>

#include <Poco/Checksum.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::string be16(unsigned value) {
  return {char(value >> 8 & 0xFF), char(value & 0xFF)};
}

std::string be32(uint32_t value) {
  return be16(value >> 16) + be16(value & 0xFFFF);
}

// A chunk with its checksum, or with a wrong one.
std::string chunk(const std::string& type, const std::string& data, bool rightChecksum = true) {
  Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
  crc.update(type + data);
  return be32(uint32_t(data.size())) + type + data + be32(crc.checksum() ^ (rightChecksum ? 0 : 1));
}

// IHDR's fields: size, depth, colour type, compression and filter 0, and the interlacing.
std::string ihdrFields(uint32_t width, uint32_t height, unsigned depth, unsigned colourType, unsigned interlace = 0) {
  return be32(width) + be32(height) + char(depth) + char(colourType) + std::string(2, '\0') + char(interlace);
}

std::string ihdr(uint32_t width, uint32_t height, unsigned depth, unsigned colourType) {
  return chunk("IHDR", ihdrFields(width, height, depth, colourType));
}

// A PNG of the given chunks between IHDR and an empty image.
std::string png(const std::string& header, const std::string& chunksBeforeImage) {
  static const std::string emptyImage = chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  return std::string("\x89PNG\r\n\x1a\n", 8) + header + chunksBeforeImage + emptyImage + chunk("IEND", "");
}

// A palette of n entries: a rising grey ramp over n, colours, or a ramp over all 256.
std::string palette(size_t entries, bool grey) {
  std::string bytes;
  for (size_t i = 0; i < entries; i++) {
    const char level = char(entries == 1 ? 0 : i * 255 / (entries - 1));
    bytes += grey ? std::string(3, level) : std::string{level, char(i * 7), char(255 - i)};
  }
  return chunk("PLTE", bytes);
}

std::string transparency(unsigned colourType, size_t entries) {
  if (colourType == 0) return chunk("tRNS", be16(1));
  if (colourType == 2) return chunk("tRNS", be16(1) + be16(2) + be16(3));
  return chunk("tRNS", std::string(entries, '\x80'));
}

std::string segment(unsigned code, const std::string& data) {
  return std::string{char(0xFF), char(code)} + be16(unsigned(data.size()) + 2) + data;
}

// Quantisation table 0, all ones, and Huffman tables DC 0 and AC 0 of one code each, which
// every component of the pictures below uses.
const std::string quantisation = segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));
const std::string oneCode = std::string(1, '\1') + std::string(15, '\0') + std::string(1, '\0');
const std::string huffman = segment(0xC4, std::string(1, '\x00') + oneCode + std::string(1, '\x10') + oneCode);
const std::string tables = quantisation + huffman;

// The spectral band and approximation of a first scan: the whole spectrum, or a
// progressive picture's DC coefficients.
const std::string wholeSpectrum{0, 63, 0}, dcOnly(3, '\0');

// A JPEG's markers up to its first scan, and the end of the picture: the frame's marker,
// its precision and size, components numbered from 1, the first sampled 2x2.
std::string frameHeader(unsigned precision, unsigned width, unsigned height, unsigned components) {
  std::string sof = char(precision) + be16(height) + be16(width) + char(components);
  for (unsigned i = 1; i <= components; i++) sof += std::string{char(i), char(i == 1 ? 0x22 : 0x11), char(0)};
  return sof;
}

std::string jpeg(unsigned frame, unsigned precision, unsigned width, unsigned height, unsigned components,
                 const std::string& beforeFrame = tables, const std::string& band = wholeSpectrum) {
  const std::string sof = frameHeader(precision, width, height, components);
  std::string sos = std::string(1, char(components));
  for (unsigned i = 1; i <= components; i++) sos += std::string{char(i), char(0)};
  sos += band;
  return std::string{char(0xFF), char(0xD8)} + beforeFrame + segment(frame, sof) + segment(0xDA, sos) +
         std::string{char(0xFF), char(0xD9)};
}

std::string adobe(unsigned transform) {
  return segment(0xEE, std::string("Adobe") + be16(100) + be16(0) + be16(0) + char(transform));
}

struct HeaderCase {
  std::string name;
  std::string bytes;
};

class OwnHeaderReaders : public ::testing::Test {
protected:
  const ofImage startsTheDecoder;

  // The picture in a scratch file, removed when the case is done.
  static std::string write(const HeaderCase& picture) {
    const std::string path = testing::TempDir() + "vitrine-header-" + picture.name;
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return path;
    fwrite(picture.bytes.data(), 1, picture.bytes.size(), file);
    fclose(file);
    return path;
  }

  static ofHeaderReading readOwn(FREE_IMAGE_FORMAT format, const std::string& path, ofPictureHeader& header) {
    HeaderBytes in(path);
    return format == FIF_PNG ? readPngHeader(in, header) : readJpegHeader(in, header);
  }

  static void expectSameBitmap(const ofPictureHeader& read, FIBITMAP* loaded) {
    const ofPictureHeader expected = ofPictureHeaderOf(loaded);
    EXPECT_EQ(read.width, expected.width);
    EXPECT_EQ(read.height, expected.height);
    EXPECT_EQ(read.bitsPerPixel, expected.bitsPerPixel);
    EXPECT_EQ(read.type, expected.type);
    EXPECT_EQ(read.colorType, expected.colorType);
  }

  // Our reader reads the header, as the decoder's header-only load does.
  void expectReadAlike(FREE_IMAGE_FORMAT format, const HeaderCase& picture) {
    SCOPED_TRACE(picture.name);
    const std::string path = write(picture);
    ofPictureHeader own;
    ASSERT_EQ(readOwn(format, path, own), ofHeaderReading::read);
    FIBITMAP* loaded = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
    ASSERT_NE(loaded, nullptr);
    expectSameBitmap(own, loaded);
    FreeImage_Unload(loaded);
    std::remove(path.c_str());
  }

  // Our reader leaves the file to the decoder's load, and the header comes out as that
  // load has it: the same bitmap, or none.
  void expectLeftToTheDecoder(FREE_IMAGE_FORMAT format, const HeaderCase& picture) {
    SCOPED_TRACE(picture.name);
    const std::string path = write(picture);
    ofPictureHeader own, through;
    EXPECT_EQ(readOwn(format, path, own), ofHeaderReading::unknown);
    const ofHeaderReading reading = ofReadPictureHeader(format, path, through);
    FIBITMAP* loaded = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
    if (loaded != nullptr) {
      EXPECT_EQ(reading, ofHeaderReading::read);
      expectSameBitmap(through, loaded);
      FreeImage_Unload(loaded);
    } else {
      EXPECT_NE(reading, ofHeaderReading::read);
    }
    std::remove(path.c_str());
  }
};

TEST_F(OwnHeaderReaders, ReadEveryPngColourTypeDepthAndTransparencyAsTheDecoderDoes) {
  const std::vector<std::pair<unsigned, std::vector<unsigned>>> depthsOfColourTypes = {
      {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  for (const auto& [colourType, depths] : depthsOfColourTypes) {
    for (const unsigned depth : depths) {
      const bool canBeTransparent = colourType == 0 || colourType == 2 || colourType == 3;
      for (const bool transparent : {false, true}) {
        if (transparent && !canBeTransparent) continue;
        const std::string name = "ct" + std::to_string(colourType) + "-" + std::to_string(depth) +
                                 (transparent ? "-trns" : "");
        if (colourType != 3) {
          expectReadAlike(FIF_PNG, {name + ".png", png(ihdr(5, 3, depth, colourType),
                                                      transparent ? transparency(colourType, 0) : "")});
          continue;
        }
        // Palettes: a full grey ramp, full colours, and two entries only (the rest black).
        const size_t full = size_t(1) << depth;
        for (const auto& [kind, entries, grey] : {std::tuple{"ramp", full, true}, std::tuple{"colours", full, false},
                                                  std::tuple{"two", size_t(2), true}}) {
          const std::string chunks = palette(entries, grey) + (transparent ? transparency(3, 1) : "");
          expectReadAlike(FIF_PNG, {name + "-" + kind + ".png", png(ihdr(5, 3, depth, 3), chunks)});
        }
      }
    }
  }
  // Metadata before the image changes nothing; an interlaced picture is the same bitmap.
  expectReadAlike(FIF_PNG, {"metadata.png", png(ihdr(640, 480, 8, 2), chunk("gAMA", be32(45455)) +
                                                                       chunk("tEXt", std::string("Title\0x", 7)))});
  expectReadAlike(FIF_PNG, {"interlaced.png", png(chunk("IHDR", ihdrFields(9, 7, 8, 6, 1)), "")});
}

TEST_F(OwnHeaderReaders, LeaveToTheDecoderThePngsTheyDoNotFollow) {
  const std::string grey8 = ihdr(5, 3, 8, 0);
  for (const HeaderCase& picture : std::vector<HeaderCase>{
           {"header-checksum.png", png(chunk("IHDR", ihdrFields(5, 3, 8, 2), false), "")},
           {"transparency-checksum.png", png(ihdr(5, 3, 8, 2), chunk("tRNS", be16(1) + be16(2) + be16(3), false))},
           {"transparency-before-palette.png", png(ihdr(5, 3, 8, 3), transparency(3, 1) + palette(256, true))},
           {"palette-missing.png", png(ihdr(5, 3, 8, 3), "")},
           {"transparency-beside-alpha.png", png(ihdr(5, 3, 8, 6), chunk("tRNS", be16(1)))},
           {"transparency-longer-than-palette.png", png(ihdr(5, 3, 4, 3), palette(4, true) + transparency(3, 5))},
           {"wider-than-libpng-takes.png", png(ihdr(2000000, 3, 8, 2), "")},
           {"unknown-critical-chunk.png", png(grey8, chunk("XYZW", "data"))},
           {"no-such-depth.png", png(ihdr(5, 3, 3, 2), "")},
           {"second-header.png", png(grey8, grey8)},
       })
    expectLeftToTheDecoder(FIF_PNG, picture);
}

TEST_F(OwnHeaderReaders, ReadTheJpegFramesLibjpegDecodesAsTheDecoderDoes) {
  for (const HeaderCase& picture : std::vector<HeaderCase>{
           {"grey.jpg", jpeg(0xC0, 8, 33, 17, 1)},
           {"ycbcr.jpg", jpeg(0xC0, 8, 4000, 3000, 3)},
           {"extended.jpg", jpeg(0xC1, 8, 20, 10, 3)},
           {"progressive.jpg", jpeg(0xC2, 8, 20, 10, 3, tables, dcOnly)},
           {"sequential-without-huffman-tables.jpg", jpeg(0xC0, 8, 20, 10, 3, quantisation)},
           {"cmyk.jpg", jpeg(0xC0, 8, 20, 10, 4, adobe(0) + tables)},
           {"ycck.jpg", jpeg(0xC0, 8, 20, 10, 4, adobe(2) + tables)},
           {"four-without-adobe.jpg", jpeg(0xC0, 8, 20, 10, 4)},
           {"largest.jpg", jpeg(0xC0, 8, 65500, 65500, 3)},
           {"comment-and-fill.jpg", jpeg(0xC0, 8, 20, 10, 3, segment(0xFE, "made by hand") + tables + "\xFF\xFF")},
       })
    expectReadAlike(FIF_JPEG, picture);
}

TEST_F(OwnHeaderReaders, LeaveToTheDecoderTheJpegsTheyDoNotFollow) {
  const std::string frame = jpeg(0xC0, 8, 20, 10, 3);
  for (const HeaderCase& picture : std::vector<HeaderCase>{
           {"twelve-bits.jpg", jpeg(0xC0, 12, 20, 10, 3)},
           {"lossless.jpg", jpeg(0xC3, 8, 20, 10, 3)},
           {"arithmetic.jpg", jpeg(0xC9, 8, 20, 10, 3)},
           {"two-components.jpg", jpeg(0xC0, 8, 20, 10, 2)},
           {"height-later.jpg", jpeg(0xC0, 8, 20, 0, 3)},
           {"wider-than-libjpeg-takes.jpg", jpeg(0xC0, 8, 65501, 10, 3)},
           {"progressive-starting-with-ac.jpg", jpeg(0xC2, 8, 20, 10, 3, tables, wholeSpectrum)},
           {"progressive-without-huffman-tables.jpg", jpeg(0xC2, 8, 20, 10, 3, quantisation, dcOnly)},
           {"no-quantisation-table.jpg", jpeg(0xC0, 8, 20, 10, 3, "")},
           {"second-frame.jpg", jpeg(0xC0, 8, 20, 10, 3, tables + segment(0xC0, frameHeader(8, 20, 10, 1)))},
           {"no-scan.jpg", std::string("\xFF\xD8\xFF\xD9", 4)},
           {"not-a-marker.jpg", std::string("\xFF\xD8\x00\x00", 4) + frame.substr(2)},
       })
    expectLeftToTheDecoder(FIF_JPEG, picture);
}

}  // namespace

// What the header says, read before decoding, is what the decoder then gives: size,
// depth, sample type and palette kind. Any difference would misjudge what a load can hold.
static FREE_IMAGE_FORMAT formatOf(const std::string& path) {
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  return format != FIF_UNKNOWN ? format : FreeImage_GetFIFFromFilename(path.c_str());
}

TEST(PictureHeader, AgreesWithTheDecodedBitmap) {
  const ofImage startsTheDecoder;
  for (const char* file :
       {"rgb24.png", "rgba32.png", "grey8.png", "grey.jpg", "rgb.jpg", "progressive.jpg", "cmyk.jpg", "palette8.png",
        "palette4.png", "bilevel1.png", "grey16.png", "rgb48.png", "rgba64.png", "greyfloat.tif", "rgbfloat.tif",
        "png-named.jpg", "wide641.png",
        "six.gif", "rose256.gif", "frame-on-screen.gif", "animated.gif", "bilevel.wbmp", "wide.wbmp",
        "wider-than-16-bits.wbmp", "rose-dxt1.dds", "rose-dxt5.dds", "rose-rgb.dds", "rose-rgba.dds", "rose-grey.sgi",
        "rose-rle.sgi", "rose-verbatim.sgi", "rose-rgba.sgi", "rose.xbm", "rose.pict", "rose-palette.pict",
        "rose-bilevel.pict", "rose.j2k", "rose-grey16.j2k", "rose.jp2", "rose-grey.jp2", "rose-rgba.jp2", "rose48.jp2",
        "rose.mng", "rose-rgba.mng", "rose-palette.mng", "palette4.iff", "rgb24.iff", "c64.koa"}) {
    SCOPED_TRACE(file);
    const std::string path = fixture(file);
    const FREE_IMAGE_FORMAT format = formatOf(path);
    ofPictureHeader header;
    ASSERT_EQ(ofReadPictureHeader(format, path, header), ofHeaderReading::read);
    FIBITMAP* decoded = FreeImage_Load(format, path.c_str(), 0);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(header.width, FreeImage_GetWidth(decoded));
    EXPECT_EQ(header.height, FreeImage_GetHeight(decoded));
    EXPECT_EQ(header.bitsPerPixel, FreeImage_GetBPP(decoded));
    EXPECT_EQ(header.type, FreeImage_GetImageType(decoded));
    // Whether a 32-bit picture is opaque shows only in its pixels: before them it counts as
    // having alpha, as the decoder's own header-only loads say.
    const FREE_IMAGE_COLOR_TYPE colorType = FreeImage_GetColorType(decoded);
    const bool opaque32 = header.bitsPerPixel == 32 && colorType == FIC_RGB;
    EXPECT_EQ(header.colorType, opaque32 ? FIC_RGBALPHA : colorType);
    FreeImage_Unload(decoded);
  }
}

// Every format the decoder reads has its header read before decoding, by the decoder's own
// header-only load or by one of ours: a format a new decoder adds without either fails here.
TEST(PictureHeader, EveryReadableFormatHasAHeaderReader) {
  const ofImage startsTheDecoder;
  for (int i = 0; i < FreeImage_GetFIFCount(); i++) {
    const FREE_IMAGE_FORMAT format = FREE_IMAGE_FORMAT(i);
    if (FreeImage_FIFSupportsReading(format)) {
      EXPECT_TRUE(ofCanReadPictureHeader(format)) << FreeImage_GetFormatFromFIF(format) << " is decoded blind";
    }
  }
}

// A header that says the decoder would refuse the file, or never finish it, is refused
// before decoding: an SGI of 16 bits a sample, which the decoder refuses, and an X bitmap
// with fewer numbers than its size promises, on which the decoder never returns.
TEST(PictureHeader, RefusesWhatTheDecoderWouldRefuseOrNeverFinish) {
  const ofImage startsTheDecoder;
  const std::string sgi16 = fixture("rose16.sgi");
  ofPictureHeader header;
  EXPECT_EQ(ofReadPictureHeader(FIF_SGI, sgi16, header), ofHeaderReading::refused);
  EXPECT_EQ(FreeImage_Load(FIF_SGI, sgi16.c_str(), 0), nullptr);

  const std::string truncatedXbm = fixture("hostile/xbm-missing-rows.xbm");
  EXPECT_EQ(ofReadPictureHeader(FIF_XBM, truncatedXbm, header), ofHeaderReading::refused);
  ofImage image;
  image.setUseTexture(false);  // no window here
  EXPECT_FALSE(image.loadImage(truncatedXbm));
  // The same file with its rows whole is read, and loads.
  const std::string wholeXbm = fixture("hostile/xbm-whole.xbm");
  EXPECT_EQ(ofReadPictureHeader(FIF_XBM, wholeXbm, header), ofHeaderReading::read);
  EXPECT_TRUE(image.loadImage(wholeXbm));
  EXPECT_EQ(image.width, 16);
}

// HEIF's header as libheif reads it, on meta boxes written byte by byte: the boxes a
// camera's file holds that libheif's own encoder never writes.
namespace {

std::string box(const std::string& type, const std::string& payload) {
  return be32(uint32_t(8 + payload.size())) + type + payload;
}

std::string fullBox(const std::string& type, const std::string& payload) {
  return box(type, std::string(4, '\0') + payload);
}

std::string ispe(uint32_t w, uint32_t h) {
  return fullBox("ispe", be32(w) + be32(h));
}

// An ipma of version 0: for each item, its properties' numbers (1-based).
std::string ipma(const std::vector<std::pair<unsigned, std::vector<unsigned>>>& items) {
  std::string entries = be32(uint32_t(items.size()));
  for (const auto& item : items) {
    entries += be16(item.first) + char(item.second.size());
    for (unsigned index : item.second) entries += char(index);
  }
  return fullBox("ipma", entries);
}

// A HEIF file's start of brands, then a meta box whose primary item is 1, with these
// properties and associations, and an item 2 that is auxiliary (auxl) to it when asked.
std::string heif(const std::string& properties, const std::string& associations, bool auxiliary = false) {
  const std::string ftyp = box("ftyp", std::string("mif2") + be32(0) + "mif1" + "heic");
  const std::string hdlr = fullBox("hdlr", be32(0) + "pict" + std::string(13, '\0'));
  const std::string pitm = fullBox("pitm", be16(1));
  const std::string iref = auxiliary ? fullBox("iref", box("auxl", be16(2) + be16(1) + be16(1))) : "";
  const std::string iprp = box("iprp", box("ipco", properties) + associations);
  return ftyp + fullBox("meta", hdlr + pitm + iref + iprp);
}

ofPictureHeader readHeif(const std::string& name, const std::string& bytes, ofHeaderReading& reading) {
  const std::string path = testing::TempDir() + "vitrine-heif-" + name;
  FILE* file = fopen(path.c_str(), "wb");
  if (file != nullptr) {
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }
  HeaderBytes in(path);
  ofPictureHeader header;
  reading = readHeifHeader(in, header);
  return header;
}

}  // namespace

TEST(HeifHeader, ReadsAsLibheifReadsIt) {
  const std::string alpha = fullBox("auxC", std::string("urn:mpeg:hevc:2015:auxid:1") + '\0');
  const std::string depth = fullBox("auxC", std::string("urn:mpeg:hevc:2015:auxid:2") + '\0');
  const std::string gainMap = fullBox("auxC", std::string("urn:com:apple:photo:2020:aux:hdrgainmap") + '\0');
  const struct {
    const char* name;
    std::string file;
    unsigned width, height, bitsPerPixel, orientation;
  } cases[] = {
      // Each item's properties in an ipma box of its own: the primary keeps its size.
      {"one-ipma-an-item", heif(ispe(640, 480) + ispe(64, 64), ipma({{1, {1}}}) + ipma({{2, {2}}})), 640, 480, 24, 1},
      // An auxiliary picture is alpha only when its auxC says so: a depth map or an HDR
      // gain map leaves the picture 24-bit.
      {"alpha", heif(ispe(640, 480) + alpha, ipma({{1, {1}}, {2, {1, 2}}}), true), 640, 480, 32, 1},
      {"depth-map", heif(ispe(640, 480) + depth, ipma({{1, {1}}, {2, {1, 2}}}), true), 640, 480, 24, 1},
      {"gain-map", heif(ispe(640, 480) + gainMap, ipma({{1, {1}}, {2, {1, 2}}}), true), 640, 480, 24, 1},
      // imir's axis 0 mirrors top and bottom (EXIF's 4), 1 left and right (EXIF's 2).
      {"imir-0", heif(ispe(640, 480) + box("imir", std::string(1, '\0')), ipma({{1, {1, 2}}})), 640, 480, 24, 4},
      {"imir-1", heif(ispe(640, 480) + box("imir", std::string(1, '\1')), ipma({{1, {1, 2}}})), 640, 480, 24, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ofHeaderReading reading;
    const ofPictureHeader header = readHeif(c.name, c.file, reading);
    ASSERT_EQ(reading, ofHeaderReading::read);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(header.orientation, c.orientation);
  }
}

// A file is HEIF by any of its brands, the compatible ones too: a mif2 file with mif1 and
// heic among them is HEIF, one with none of HEIF's is not.
TEST(HeifHeader, IsHeifByAnyOfItsBrands) {
  const std::string mif2 = box("ftyp", std::string("mif2") + be32(0) + "mif1" + "heic");
  const std::string other = box("ftyp", std::string("mif2") + be32(0) + "isom" + "mp41");
  const std::string heic = box("ftyp", std::string("heic") + be32(0));
  EXPECT_TRUE(isHeifStart(reinterpret_cast<const unsigned char*>(mif2.data()), mif2.size()));
  EXPECT_TRUE(isHeifStart(reinterpret_cast<const unsigned char*>(heic.data()), heic.size()));
  EXPECT_FALSE(isHeifStart(reinterpret_cast<const unsigned char*>(other.data()), other.size()));
}
