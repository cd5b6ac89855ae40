// Pictures of every kind FreeImage hands over, decoded into pixel buffers, mirrored in
// textures and drawn; checked byte for byte and pixel for pixel against ImageMagick's
// decoding of the same files.

#include "freeimage_spy.h"
#include "gl_test.h"
#include "inspectable_image.h"
#include "ofAppRunner.h"
#include "ofImage.h"
#include "ofPictureReading.h"
#include "picture_files.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cstdlib>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// What ImageMagick decodes from a file: its pixels as 8-bit "rgb", "rgba" or "gray"
// samples, after the options given.
static Bytes decodedByImageMagick(const std::string& path, const std::string& samples,
                                  const std::string& options = "") {
  return commandOutput("convert '" + path + "' " + options + (samples == "rgba" ? "" : " -alpha off") + " -depth 8 " +
                       samples + ":- 2>/dev/null");
}

static ::testing::AssertionResult bytesNear(const Bytes& actual, const Bytes& expected, int tolerance) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();
  for (size_t i = 0; i < actual.size(); i++)
    if (std::abs(int(actual[i]) - int(expected[i])) > tolerance)
      return ::testing::AssertionFailure() << "byte " << i << " is " << int(actual[i]) << ", expected " << int(expected[i]);
  return ::testing::AssertionSuccess();
}

// The image's pixels as they appear on screen when drawn 1:1 at the top-left corner.
static Bytes drawnRgb(ofImage& image) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  image.draw(0, 0);
  const int w = int(image.getWidth()), h = int(image.getHeight());
  Bytes rgb(size_t(w) * size_t(h) * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Read bottom-up rows into a top-first buffer.
  for (int y = 0; y < h; y++) glReadPixels(0, ofGetHeight() - 1 - y, w, 1, GL_RGB, GL_UNSIGNED_BYTE, &rgb[size_t(y) * size_t(w) * 3]);
  return rgb;
}

// An image with the GL fixture: every test here needs the window's OpenGL context.
using Image = GlTest;

struct KindCase {
  const char* file;
  int bpp, type, glDataType;
  const char* samples;  // how ImageMagick is asked to decode it for comparison
  int tolerance;        // JPEG decoders differ by a few levels at sharp edges
};

// Names the case in test listings by its file.
void PrintTo(const KindCase& c, std::ostream* out) {
  *out << c.file;
}

class ImageKinds : public GlTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ImageKinds, LoadsAsImageMagickDecodesItAndDrawsTheSame) {
  const KindCase& c = GetParam();
  InspectableImage image;
  ASSERT_TRUE(image.loadImage(fixture(c.file)));

  const ofPixels& pix = image.pixels();
  EXPECT_EQ(pix.bitsPerPixel, c.bpp);
  EXPECT_EQ(pix.bytesPerPixel, c.bpp / 8);
  EXPECT_EQ(pix.ofImageType, c.type);
  EXPECT_EQ(pix.glDataType, c.glDataType);
  EXPECT_TRUE(pix.bAllocated);
  EXPECT_EQ(image.bpp, c.bpp);
  EXPECT_EQ(image.type, c.type);
  EXPECT_EQ(image.width, pix.width);
  EXPECT_EQ(image.height, pix.height);

  const Bytes expected = decodedByImageMagick(fixture(c.file), c.samples);
  EXPECT_TRUE(bytesNear(image.bytes(), expected, c.tolerance));

  Bytes expectedRgb = decodedByImageMagick(fixture(c.file), "rgb");
  EXPECT_TRUE(bytesNear(drawnRgb(image), expectedRgb, c.tolerance)) << "drawn 1:1";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ImageKinds,
    ::testing::Values(KindCase{"rgb24.png", 24, OF_IMAGE_TYPE_RGB, GL_RGB, "rgb", 0},
                      KindCase{"rgba32.png", 32, OF_IMAGE_TYPE_RGBA, GL_RGBA, "rgba", 0},
                      KindCase{"grey8.png", 8, OF_IMAGE_TYPE_GREY, GL_LUMINANCE, "gray", 0},
                      KindCase{"grey.jpg", 8, OF_IMAGE_TYPE_GREY, GL_LUMINANCE, "gray", 12},
                      KindCase{"rgb.jpg", 24, OF_IMAGE_TYPE_RGB, GL_RGB, "rgb", 12},
                      KindCase{"palette8.png", 24, OF_IMAGE_TYPE_RGB, GL_RGB, "rgb", 0},
                      KindCase{"palette4.png", 24, OF_IMAGE_TYPE_RGB, GL_RGB, "rgb", 0},
                      KindCase{"bilevel1.png", 24, OF_IMAGE_TYPE_RGB, GL_RGB, "rgb", 0},
                      KindCase{"grey16.png", 8, OF_IMAGE_TYPE_GREY, GL_LUMINANCE, "gray", 1},
                      KindCase{"rgb48.png", 24, OF_IMAGE_TYPE_RGB, GL_RGB, "rgb", 1},
                      KindCase{"rgba64.png", 24, OF_IMAGE_TYPE_RGB, GL_RGB, "rgb", 1},
                      KindCase{"greyfloat.tif", 8, OF_IMAGE_TYPE_GREY, GL_LUMINANCE, "gray", 1},
                      KindCase{"bilevel.wbmp", 24, OF_IMAGE_TYPE_RGB, GL_RGB, "rgb", 0},
                      KindCase{"png-named.jpg", 24, OF_IMAGE_TYPE_RGB, GL_RGB, "rgb", 0},
                      KindCase{"wide641.png", 24, OF_IMAGE_TYPE_RGB, GL_RGB, "rgb", 0},
                      KindCase{"wide-lossy.webp", 24, OF_IMAGE_TYPE_RGB, GL_RGB, "rgb", 2}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return testNameOfFile(info.param.file); });

// Photos stored turned or mirrored, as phones and cameras store them, with each of the eight
// orientations: by JPEG's EXIF and by TIFF's own field. A load gives them upright, as
// ImageMagick turns them (-auto-orient), and draws them so; the check reports the size as
// shown; asked for, the pixels come as stored.
class Oriented : public GlTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Oriented, ComesUprightAndAsStoredWhenAsked) {
  const std::string path = fixture(GetParam());
  const int tolerance = GetParam().find(".jpg") != std::string::npos ? 12 : 0;
  const unsigned orientation = unsigned(GetParam()[9] - '0');  // oriented-N.xxx
  const ofPictureCheck check = ofCheckPicture(path, true);
  ASSERT_TRUE(check.sized()) << check.whyRefused();
  EXPECT_EQ(check.shape.width, 16u);
  EXPECT_EQ(check.shape.height, 8u);
  EXPECT_EQ(check.shape.orientation, orientation);

  InspectableImage image;
  ASSERT_TRUE(image.loadImage(path)) << ofDescribeDecode(ofLastDecode());
  EXPECT_EQ(image.width, 16);
  EXPECT_EQ(image.height, 8);
  const Bytes upright = decodedByImageMagick(path, "rgb", "-auto-orient");
  EXPECT_TRUE(bytesNear(image.bytes(), upright, tolerance));
  EXPECT_TRUE(bytesNear(drawnRgb(image), upright, tolerance));

  ASSERT_TRUE(image.loadImage(path, ofOrientation::asStored));
  EXPECT_EQ(image.width, ofTurnsSideways(orientation) ? 8 : 16);
  EXPECT_TRUE(bytesNear(image.bytes(), decodedByImageMagick(path, "rgb"), tolerance));
}

static std::vector<std::string> orientedFiles() {
  std::vector<std::string> files;
  for (const char* kind : {"jpg", "tif"})
    for (int n = 1; n <= 8; n++) files.push_back("oriented-" + std::to_string(n) + "." + kind);
  return files;
}

INSTANTIATE_TEST_SUITE_P(Photos, Oriented, ::testing::ValuesIn(orientedFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return testNameOfFile(info.param); });

// Our own formats, decoded in the confined child by the library loaded there: each
// picture of four quarters (red, green; blue, yellow) loads as its source within the
// coding's error at the quarters' middles, alpha kept, deeper samples reduced to 8 bits, a
// picture stored on its side turned upright and one stored mirrored mirrored back by what
// the file says (each kept as stored when asked, its top left then the quarter its turn
// brings there), and a file under a JPEG's name known for what it is. The check names the
// format and reports the size as shown, and the orientation the decoder applies, before
// any decode.
//   HEIC and AVIF, by libheif: 6 levels; 10 and 12 bits; the rotation and mirroring
//   properties; a depth map is no alpha; a mif2 file is HEIF by its compatible brands.
//   JPEG XL, by libjxl: lossy within 20 levels (XYB codes a pure green as 13,255,0 at a
//   quarter's middle and 17,255,0 nearer its edge, and djxl shows it so), lossless
//   exactly; 16 bits and floats; the orientation field; alpha its header describes field
//   by field (16 bits, a name); an animation as its first frame; a JPEG recompressed as its
//   JPEG; a lossy coding keeps no colour where alpha hides it.
struct OurFormatCase {
  const char* file;  // among the fixtures
  const char* format;
  bool alpha;
  unsigned orientation;  // as the check reports it
  int tolerance;         // at the quarters' middles
};

void PrintTo(const OurFormatCase& c, std::ostream* out) {
  *out << c.file;
}

class OurFormatPictures : public GlTest, public ::testing::WithParamInterface<OurFormatCase> {};

TEST_P(OurFormatPictures, LoadAsTheirSourceUpright) {
  const OurFormatCase& c = GetParam();
  const std::string path = fixture(c.file);
  const bool jpegXl = std::string(c.format) == "JPEG XL";
  InspectableImage image;  // starts the decoder, which the check needs
  const ofPictureCheck check = ofCheckPicture(path, true);
  EXPECT_STREQ(FreeImage_GetFormatFromFIF(check.format), c.format);
  ASSERT_TRUE(check.sized()) << check.whyRefused();
  EXPECT_EQ(check.shape.width, 64u);
  EXPECT_EQ(check.shape.height, 32u);
  EXPECT_EQ(check.shape.orientation, c.orientation);
  EXPECT_EQ(check.shape.bitsPerPixel, c.alpha ? 32u : 24u);

  ASSERT_TRUE(image.loadImage(path)) << ofDescribeDecode(ofLastDecode());
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 32);
  ASSERT_EQ(image.bpp, c.alpha ? 32 : 24);
  const Bytes bytes = image.bytes();
  const int channels = c.alpha ? 4 : 3;
  struct Quarter {
    int x, y;
    unsigned char r, g, b;
  };
  for (const Quarter& q : {Quarter{16, 8, 255, 0, 0}, Quarter{48, 8, 0, 255, 0}, Quarter{16, 24, 0, 0, 255},
                           Quarter{48, 24, 255, 255, 0}}) {
    const unsigned char* p = &bytes[(size_t(q.y) * 64 + size_t(q.x)) * size_t(channels)];
    SCOPED_TRACE(testing::Message() << "at " << q.x << "," << q.y);
    const bool transparent = c.alpha && q.x >= 32;
    if (c.alpha) {
      EXPECT_EQ(p[3], transparent ? 0 : 255);
    }
    if (transparent && jpegXl) continue;
    EXPECT_NEAR(p[0], q.r, c.tolerance);
    EXPECT_NEAR(p[1], q.g, c.tolerance);
    EXPECT_NEAR(p[2], q.b, c.tolerance);
  }

  if (c.orientation != 1) {
    ASSERT_TRUE(image.loadImage(path, ofOrientation::asStored)) << ofDescribeDecode(ofLastDecode());
    EXPECT_EQ(image.width, ofTurnsSideways(c.orientation) ? 32 : 64);
    EXPECT_EQ(image.height, ofTurnsSideways(c.orientation) ? 64 : 32);
    // Turned back a quarter or mirrored left and right, the top left is the green quarter;
    // mirrored top and bottom, the blue one.
    const Bytes stored = image.bytes();
    const unsigned char* topLeft = &stored[(size_t(8) * size_t(image.width) + 8) * size_t(channels)];
    const bool blue = c.orientation == 4;
    EXPECT_NEAR(topLeft[0], 0, c.tolerance);
    EXPECT_NEAR(topLeft[1], blue ? 0 : 255, c.tolerance);
    EXPECT_NEAR(topLeft[2], blue ? 255 : 0, c.tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Heif, OurFormatPictures,
    ::testing::Values(OurFormatCase{"heif/quarters.heic", "HEIF", false, 1, 6},
                      OurFormatCase{"heif/quarters.avif", "HEIF", false, 1, 6},
                      OurFormatCase{"heif/alpha.heic", "HEIF", true, 1, 6},
                      OurFormatCase{"heif/alpha.avif", "HEIF", true, 1, 6},
                      OurFormatCase{"heif/deep10.heic", "HEIF", false, 1, 6},
                      OurFormatCase{"heif/deep12.avif", "HEIF", false, 1, 6},
                      OurFormatCase{"heif/turned.heic", "HEIF", false, 6, 6},
                      OurFormatCase{"heif/turned.avif", "HEIF", false, 6, 6},
                      OurFormatCase{"heif/mirrored-2.heic", "HEIF", false, 2, 6},
                      OurFormatCase{"heif/mirrored-4.heic", "HEIF", false, 4, 6},
                      OurFormatCase{"heif/depth-map.heic", "HEIF", false, 1, 6},
                      OurFormatCase{"heif/brand-mif2.jpg", "HEIF", false, 1, 6}),
    [](const ::testing::TestParamInfo<OurFormatCase>& info) { return testNameOfFile(info.param.file); });

INSTANTIATE_TEST_SUITE_P(
    JpegXl, OurFormatPictures,
    ::testing::Values(OurFormatCase{"jxl/quarters.jxl", "JPEG XL", false, 1, 20},
                      OurFormatCase{"jxl/lossless.jxl", "JPEG XL", false, 1, 0},
                      OurFormatCase{"jxl/alpha.jxl", "JPEG XL", true, 1, 20},
                      OurFormatCase{"jxl/deep16.jxl", "JPEG XL", false, 1, 0},
                      OurFormatCase{"jxl/float.jxl", "JPEG XL", false, 1, 20},
                      OurFormatCase{"jxl/turned.jxl", "JPEG XL", false, 6, 20},
                      OurFormatCase{"jxl/mirrored-2.jxl", "JPEG XL", false, 2, 0},
                      OurFormatCase{"jxl/described-alpha.jxl", "JPEG XL", true, 6, 0},
                      OurFormatCase{"jxl/animated.jxl", "JPEG XL", false, 1, 0},
                      OurFormatCase{"jxl/recompressed.jxl", "JPEG XL", false, 1, 6},
                      OurFormatCase{"jxl/signature.jpg", "JPEG XL", false, 1, 20}),
    [](const ::testing::TestParamInfo<OurFormatCase>& info) { return testNameOfFile(info.param.file); });

// A JPEG recompressed into JPEG XL shows as the JPEG does, every pixel: libjxl rebuilds the
// same coefficients, and its inverse transform differs from libjpeg's by a level or two.
TEST_F(Image, ARecompressedJpegShowsAsItsJpeg) {
  InspectableImage image;
  image.setUseTexture(false);
  ASSERT_TRUE(image.loadImage(fixture("jxl/recompressed.jpg"))) << ofDescribeDecode(ofLastDecode());
  const Bytes jpeg = image.bytes();
  ASSERT_TRUE(image.loadImage(fixture("jxl/recompressed.jxl"))) << ofDescribeDecode(ofLastDecode());
  const Bytes jxl = image.bytes();
  ASSERT_EQ(jxl.size(), jpeg.size());
  int largest = 0;
  for (size_t i = 0; i < jxl.size(); i++) largest = std::max(largest, std::abs(int(jxl[i]) - int(jpeg[i])));
  EXPECT_LE(largest, 2);
}

// A JPEG XL cut short, or one whose few bytes claim a picture of 2^30 x 2^30, shows nothing
// and leaves the program as it was: the claim refused by the check before any child.
TEST_F(Image, FaultyJpegXlFilesAreRefused) {
  InspectableImage image;
  image.setUseTexture(false);
  const ofPictureCheck claim = ofCheckPicture(fixture("jxl/huge-claim.jxl"), true);
  EXPECT_TRUE(claim.sized());
  EXPECT_EQ(claim.shape.width, 1u << 30);
  EXPECT_FALSE(claim.allowsDecoding());
  EXPECT_FALSE(image.loadImage(fixture("jxl/huge-claim.jxl")));
  EXPECT_EQ(ofLastDecode().end, ofDecodeEnd::refusedByCheck);
  EXPECT_FALSE(image.loadImage(fixture("jxl/cut-short.jxl")));
  EXPECT_EQ(ofLastDecode().end, ofDecodeEnd::refused) << ofDescribeDecode(ofLastDecode());
}

// Every JPEG XL file of libjxl's own test files (its conformance pictures and the inputs its
// fuzzer once crashed on) against djxl, libjxl's decoder: a file djxl decodes loads, its
// pixels within two levels of djxl's in sRGB (a picture coded in XYB asked of djxl in
// sRGB, as the child asks libjxl; the others converted into sRGB by ImageMagick, whose
// conversion from libjxl's own sRGB profile to colord's moves a number by up to two); a
// file djxl refuses is refused, within the decoder's deadline. An HDR picture is shown by our stated mapping,
// which no ICC conversion of djxl's output makes, and is held to its size alone; an
// animation whose first frame is whole shows it, though djxl, which decodes every frame,
// refuses one whose later frame is broken; and a file whose colours djxl itself gives
// otherwise as 8-bit than as 16-bit numbers (a fuzzer's, of a 1.35 cd/m² peak) has no
// reference: those are counted apart.
TEST_F(Image, LibjxlsTestFilesLoadAsDjxlDecodesThem) {
  const std::string folder = "/usr/share/libjxl-testdata";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    unsigned char head[12] = {};
    std::ifstream in(entry.path(), std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const bool codestream = head[0] == 0xFF && head[1] == 0x0A;
    const bool container = memcmp(head, "\0\0\0\x0CJXL \r\n\x87\n", 12) == 0;
    if (codestream || container) files.push_back(entry.path().string());
  }
  ASSERT_GE(files.size(), 50u) << "libjxl-testdata's JPEG XL files";
  // djxl's decoding into sRGB, 8-bit RGBA, as a PNG of the depth given ("" its own).
  const auto byDjxl = [](const std::string& file, const std::string& depth) {
    return commandOutput("d=$(mktemp -d) && djxl --color_space=RGB_D65_SRG_Rel_SRG " + depth + " '" + file +
                         "' $d/out.png >/dev/null 2>&1 && convert $d/out.png[0] -profile "
                         "/usr/share/color/icc/colord/sRGB.icc -depth 8 rgba:- 2>/dev/null; rm -rf $d");
  };
  const auto largestDifference = [](const unsigned char* a, size_t aStep, const Bytes& b, size_t count) {
    int largest = 0;
    for (size_t i = 0; i < count; i++)
      for (size_t c = 0; c < std::min<size_t>(aStep, 4); c++)
        largest = std::max(largest, std::abs(int(a[i * aStep + c]) - int(b[i * 4 + c])));
    return largest;
  };
  int agreeing = 0, refusedByBoth = 0, hdr = 0, firstFrameOnly = 0, djxlUnsure = 0;
  ofImage startsTheDecoder;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const Bytes reference = byDjxl(file, "");
    ofPixels pixels;
    const bool loaded = ofLoadPicturePixels(file, pixels, nullptr);
    EXPECT_NE(ofLastDecode().end, ofDecodeEnd::timedOut);
    const Bytes info = commandOutput("jxlinfo '" + file + "' 2>&1");
    const std::string about(info.begin(), info.end());
    if (reference.empty()) {
      // djxl refuses it: so do we, but for the first frame of an animation.
      if (loaded) {
        firstFrameOnly++;
        EXPECT_NE(about.find("animation"), std::string::npos) << "loaded what djxl refuses: " << about;
      } else {
        refusedByBoth++;
      }
      ofFreePixels(pixels);
      continue;
    }
    ASSERT_TRUE(loaded) << ofDescribeDecode(ofLastDecode());
    const size_t count = size_t(pixels.width) * size_t(pixels.height);
    ASSERT_EQ(reference.size(), count * 4) << pixels.width << "x" << pixels.height;
    const int largest = largestDifference(pixels.pixels, size_t(pixels.bytesPerPixel), reference, count);
    if (about.find("PQ transfer") != std::string::npos || about.find("HLG transfer") != std::string::npos) {
      hdr++;
    } else if (largest > 2 && largestDifference(reference.data(), 4, byDjxl(file, "--bits_per_sample=8"), count) > 2) {
      // djxl gives other colours at 8 bits than at its own depth: no reference to hold to.
      djxlUnsure++;
    } else {
      EXPECT_LE(largest, 2) << pixels.width << "x" << pixels.height;
      if (largest <= 2) agreeing++;
    }
    ofFreePixels(pixels);
  }
  std::cout << files.size() << " JPEG XL files: " << agreeing << " loaded within two levels of djxl's, "
            << refusedByBoth << " refused by both, " << hdr << " HDR shown by our mapping, " << firstFrameOnly
            << " animations whose first frame shows and djxl refuses, " << djxlUnsure
            << " whose colours djxl gives otherwise at 8 bits than at its own depth" << std::endl;
  EXPECT_GE(agreeing, 9);
}

// A HEIF's clean aperture (clap): the crop a camera stores beside its picture, centred,
// of odd size, and off the centre. Each loads as libheif's own converter shows the same
// file, pixel for pixel, and the check reports that size before any decode.
TEST_F(Image, HeifCleanAperturesLoadAsLibheifsConverterShowsThem) {
  InspectableImage image;
  image.setUseTexture(false);
  for (const char* name : {"clap-centred", "clap-odd", "clap-off-centre"}) {
    SCOPED_TRACE(name);
    const std::string path = fixture(std::string("heif/") + name + ".heic");
    const std::string converted = testing::TempDir() + "vitrine-" + name + ".png";
    ASSERT_EQ(system(("heif-convert '" + path + "' '" + converted + "' >/dev/null 2>&1").c_str()), 0);
    int w = 0, h = 0;
    FILE* size = popen(("identify -format '%w %h' '" + converted + "'").c_str(), "r");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(fscanf(size, "%d %d", &w, &h), 2);
    pclose(size);

    const ofPictureCheck check = ofCheckPicture(path, false);
    ASSERT_TRUE(check.sized()) << check.whyRefused();
    EXPECT_EQ(int(check.shape.width), w);
    EXPECT_EQ(int(check.shape.height), h);
    ASSERT_TRUE(image.loadImage(path)) << ofDescribeDecode(ofLastDecode());
    EXPECT_EQ(image.width, w);
    EXPECT_EQ(image.height, h);
    EXPECT_TRUE(bytesNear(image.bytes(), decodedByImageMagick(converted, "rgb"), 0));
  }
}

TEST_F(Image, BytesComeRedFirstAndRowsTopFirst) {
  InspectableImage image;
  ASSERT_TRUE(image.loadImage(fixture("rgb24.png")));
  EXPECT_EQ(image.bytes(), (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 128, 64, 32}));

  ASSERT_TRUE(image.loadImage(fixture("rgba32.png")));
  EXPECT_EQ(image.bytes(), (Bytes{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 0, 255, 0, 255, 255, 64,
                                  128, 64, 32, 200}));
}

TEST_F(Image, RowsOfAnOddWidthArePacked) {
  InspectableImage image;
  ASSERT_TRUE(image.loadImage(fixture("wide641.png")));
  EXPECT_EQ(image.width, 641);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.bytes().size(), 3u * 1923u);
  const Bytes bytes = image.bytes();
  // The gradient runs along each row, from (5, 240, 200) to (250, 10, 40), the same in all three rows.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 1923, bytes.begin() + 1923));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 1923, bytes.begin() + 2 * 1923));
  EXPECT_NEAR(bytes[0], 5, 2);
  EXPECT_NEAR(bytes[1], 240, 2);
  EXPECT_NEAR(bytes[2], 200, 2);
  EXPECT_NEAR(bytes[1920], 250, 2);
  EXPECT_NEAR(bytes[1922], 40, 2);
}

TEST_F(Image, AFallingGreyRampLoadsTheRightWayRound) {
  std::vector<int> fallingRamp;
  for (int i = 0; i < 256; i++) fallingRamp.push_back(255 - i);
  const std::string path = testing::TempDir() + "miniswhite.bmp";
  writeBmp(path, 3, 2, 8, {0, 64, 255, 128, 32, 200}, fallingRamp);

  InspectableImage image;
  ASSERT_TRUE(image.loadImage(path));
  EXPECT_EQ(image.bpp, 8);
  EXPECT_EQ(image.type, OF_IMAGE_TYPE_GREY);
  EXPECT_EQ(image.bytes(), (Bytes{255, 191, 0, 127, 223, 55}));
  EXPECT_EQ(image.bytes(), decodedByImageMagick(path, "gray")) << "as an independent decoder shows it";
}

TEST_F(Image, SixteenBitColourLoadsAsRgb) {
  const std::string path = testing::TempDir() + "rgb555.bmp";
  auto rgb555 = [](int r, int g, int b) { return r << 10 | g << 5 | b; };
  writeBmp(path, 3, 2, 16,
           {rgb555(31, 0, 0), rgb555(0, 31, 0), rgb555(0, 0, 31), rgb555(31, 31, 0), rgb555(0, 31, 31), rgb555(16, 8, 4)});

  InspectableImage image;
  ASSERT_TRUE(image.loadImage(path));
  EXPECT_EQ(image.bpp, 24);
  EXPECT_EQ(image.type, OF_IMAGE_TYPE_RGB);
  EXPECT_TRUE(bytesNear(image.bytes(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 132, 66, 33}, 1));
  EXPECT_TRUE(bytesNear(image.bytes(), decodedByImageMagick(path, "rgb"), 1));
  EXPECT_TRUE(bytesNear(drawnRgb(image), image.bytes(), 0));
}

// ---------------------------------------------------------------- failures leave the image as it was

static void expectShowsRgb24Fixture(InspectableImage& image) {
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.bpp, 24);
  EXPECT_EQ(image.bytes(), (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 128, 64, 32}));
  EXPECT_EQ(drawnRgb(image), image.bytes()) << "still drawable";
}

TEST_F(Image, AFailedLoadReturnsFalseLogsNothingAndKeepsThePicture) {
  const char* failures[] = {
      "no-such-picture.png",  // missing
      "text.jpg",             // a JPEG name on text
      "rgbfloat.tif",         // float colour: no conversion to 8-bit channels
  };
  InspectableImage image;
  ASSERT_TRUE(image.loadImage(fixture("rgb24.png")));
  const unsigned char* buffer = image.getPixels();
  const GLuint texture = image.getTextureReference().texData.textureID;
  for (const char* file : failures) {
    SCOPED_TRACE(file);
    ::testing::internal::CaptureStdout();
    const bool loaded = image.loadImage(fixture(file));
    fflush(stdout);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(image.getPixels(), buffer);
    EXPECT_EQ(image.getTextureReference().texData.textureID, texture);
    expectShowsRgb24Fixture(image);
  }
}

TEST_F(Image, ABufferThatCannotBeHadFailsWithoutTouchingThePixels) {
  InspectableImage image;
  ASSERT_TRUE(image.loadImage(fixture("rgb24.png")));
  ofPixels pix = image.pixels();
  // 2^31 by 2^31 pixels of four bytes: more than any address space holds.
  EXPECT_FALSE(InspectableImage::allocatePixels(pix, INT_MAX, INT_MAX, 32));
  EXPECT_EQ(pix.pixels, image.getPixels());
  EXPECT_EQ(pix.width, 3);
  EXPECT_EQ(pix.bitsPerPixel, 24);
  expectShowsRgb24Fixture(image);
}

TEST_F(Image, ABufferBeyondTwoGigabytesIsSizedWithoutOverflow) {
  // 30000 by 30000 RGB is 2.7 GB: more than an int counts. The buffer is only reserved, not touched.
  ofPixels pix;
  ASSERT_TRUE(InspectableImage::allocatePixels(pix, 30000, 30000, 24));
  EXPECT_EQ(pix.bytesPerPixel, 3);
  EXPECT_EQ(pix.glDataType, GL_RGB);
  pix.pixels[size_t(30000) * 30000 * 3 - 1] = 7;  // the last byte belongs to the buffer
  delete[] pix.pixels;
}

// ---------------------------------------------------------------- reloading and textures

TEST_F(Image, ReloadingTheSameSizeKeepsTheBufferAndAnotherSizeReplacesIt) {
  InspectableImage image;
  ASSERT_TRUE(image.loadImage(fixture("small-a.png")));
  const unsigned char* first = image.getPixels();
  const GLuint firstTexture = image.getTextureReference().texData.textureID;

  ASSERT_TRUE(image.loadImage(fixture("small-b.png")));
  EXPECT_EQ(image.getPixels(), first);
  EXPECT_EQ(image.bytes()[0], 200);
  EXPECT_TRUE(drawnRgb(image).front() == 200) << "the texture holds the new picture";
  EXPECT_TRUE(glIsTexture(image.getTextureReference().texData.textureID));
  if (image.getTextureReference().texData.textureID != firstTexture) {
    EXPECT_FALSE(glIsTexture(firstTexture)) << "the texture is made anew and the old one deleted";
  }

  ASSERT_TRUE(image.loadImage(fixture("other-size.png")));
  EXPECT_EQ(image.width, 7);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.bytes().size(), 7u * 3u * 3u);
  EXPECT_EQ(image.bytes()[0], 60);
  EXPECT_EQ(image.getTextureReference().getWidth(), 7);
}

TEST_F(Image, DrawAtAPointUsesThePictureSizeAndInARectangleStretches) {
  InspectableImage image;
  ASSERT_TRUE(image.loadImage(fixture("rgb24.png")));
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  image.draw(10, 20);
  EXPECT_TRUE(readPixel(10, 20).near({255, 0, 0}, 0));
  EXPECT_TRUE(readPixel(12, 21).near({128, 64, 32}, 0));
  EXPECT_TRUE(readPixel(13, 21).near({0, 0, 0}, 0));
  EXPECT_TRUE(readPixel(12, 22).near({0, 0, 0}, 0));

  image.draw(100, 100, 300, 200);
  EXPECT_TRUE(readPixel(110, 110).near({255, 0, 0}, 2)) << describe(readPixel(110, 110));
  EXPECT_TRUE(readPixel(390, 290).near({128, 64, 32}, 2)) << describe(readPixel(390, 290));
  EXPECT_TRUE(readPixel(401, 250).near({0, 0, 0}, 0));
}

TEST_F(Image, WithoutTextureALoadFillsPixelsOnlyAndDrawsNothing) {
  InspectableImage image;
  image.setUseTexture(false);
  ASSERT_TRUE(image.loadImage(fixture("rgb24.png")));
  EXPECT_EQ(image.bytes().size(), 18u);
  EXPECT_FALSE(image.getTextureReference().bAllocated());
  EXPECT_EQ(drawnRgb(image), Bytes(18, 0)) << "draw does nothing";
  image.setAnchorPercent(0.5f, 0.5f);  // nor do the anchor operations

  image.clear();
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.type, OF_IMAGE_TYPE_NONE);
  ASSERT_TRUE(image.loadImage(fixture("rgb24.png")));
  EXPECT_TRUE(image.getTextureReference().bAllocated()) << "clear turned textures back on";
  EXPECT_EQ(drawnRgb(image), image.bytes());
}

TEST_F(Image, TheTextureOfAnEmptyImageComesWithAWarning) {
  ofImage image;
  ::testing::internal::CaptureStdout();
  ofTexture& tex = image.getTextureReference();
  fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "OF_WARNING: ofImage - getTextureReference - texture is not allocated\n");
  EXPECT_FALSE(tex.bAllocated());
}

TEST_F(Image, ClearEmptiesTheImage) {
  InspectableImage image;
  ASSERT_TRUE(image.loadImage(fixture("rgba32.png")));
  const GLuint texture = image.getTextureReference().texData.textureID;
  image.clear();
  EXPECT_FALSE(image.pixels().bAllocated);
  EXPECT_EQ(image.pixels().bitsPerPixel, 0);
  EXPECT_EQ(image.pixels().glDataType, GL_LUMINANCE);
  EXPECT_EQ(image.pixels().ofImageType, OF_IMAGE_TYPE_NONE);
  EXPECT_EQ(image.bpp, 0);
  EXPECT_EQ(image.getWidth(), 0);
  EXPECT_FALSE(glIsTexture(texture));
}

TEST_F(Image, TheDecoderStartsOnceAndAgainAfterItsShutdown) {
  ofCloseFreeImage();
  const FreeImageCalls before = freeImageCalls();
  {
    ofImage a, b, c;
    EXPECT_EQ(freeImageCalls().initialise, before.initialise + 1);
    ofCloseFreeImage();
    ofCloseFreeImage();
    EXPECT_EQ(freeImageCalls().deinitialise, before.deinitialise + 1) << "the second shutdown finds it stopped";
    InspectableImage afterShutdown;
    EXPECT_EQ(freeImageCalls().initialise, before.initialise + 2);
    EXPECT_TRUE(afterShutdown.loadImage(fixture("rgb24.png")));
  }
  EXPECT_EQ(freeImageCalls().deinitialise, before.deinitialise + 1) << "destroying images does not stop it";
}
