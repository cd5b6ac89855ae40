// Pictures larger than the display's textures: loaded scaled down to the largest size the
// textures hold, keeping their shape, in the confined child; their colours those of
// ImageMagick's area-averaging reduction of the same picture. Smaller limits than this
// display's (a small board's 4096 and 2048) are given to the check and the decode as the
// texture limit they are handed.

#include "child_process.h"
#include "file_tree.h"
#include "gl_test.h"
#include "inspectable_image.h"
#include "memory_left.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofPictureCheck.h"
#include "picture_files.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

// Mesa's llvmpipe: the real limit the rows marked so are made for.
static const int thisDisplaysSide = 16384;

// A picture as rows of RGB bytes, top row first.
struct RgbPicture {
  int width = 0, height = 0, bytesPerPixel = 3;
  std::vector<unsigned char> bytes;

  Rgb at(int x, int y) const {
    const unsigned char* p = &bytes[(size_t(y) * size_t(width) + size_t(x)) * size_t(bytesPerPixel)];
    return bytesPerPixel == 1 ? Rgb{p[0], p[0], p[0]} : Rgb{p[0], p[1], p[2]};
  }
  // The mean colour of the 9x9 patch around a point.
  Rgb meanAround(int x, int y) const {
    long r = 0, g = 0, b = 0;
    for (int dy = -4; dy <= 4; dy++)
      for (int dx = -4; dx <= 4; dx++) {
        const Rgb c = at(x + dx, y + dy);
        r += c.r, g += c.g, b += c.b;
      }
    return Rgb{int(r / 81), int(g / 81), int(b / 81)};
  }
};

static RgbPicture fromPixels(const ofPixels& pixels) {
  RgbPicture picture;
  picture.width = pixels.width;
  picture.height = pixels.height;
  picture.bytesPerPixel = pixels.bytesPerPixel;
  picture.bytes.assign(pixels.pixels, pixels.pixels + size_t(pixels.width) * size_t(pixels.height) * size_t(pixels.bytesPerPixel));
  return picture;
}

// A reference PNG made by ImageMagick, read in this process.
static RgbPicture reference(const std::string& name) {
  RgbPicture picture;
  FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, fixture(name).c_str(), 0);
  if (bitmap == nullptr) return picture;
  picture.width = int(FreeImage_GetWidth(bitmap));
  picture.height = int(FreeImage_GetHeight(bitmap));
  for (int y = picture.height - 1; y >= 0; y--) {
    const BYTE* row = FreeImage_GetScanLine(bitmap, y);
    for (int x = 0; x < picture.width; x++)
      picture.bytes.insert(picture.bytes.end(), {row[3 * x + FI_RGBA_RED], row[3 * x + FI_RGBA_GREEN], row[3 * x + FI_RGBA_BLUE]});
  }
  FreeImage_Unload(bitmap);
  return picture;
}

// Checks, then decodes in the confined child as a load does, against the limit given.
static bool loadFitted(const std::string& path, const ofTextureLimit& textures, ofPictureCheck& check,
                       ofPixels& into) {
  check = ofCheckPicture(path, &textures);
  return ofLoadPicturePixels(path, into, &textures);
}

// The four quarters' middles of a fitted picture hold the reference's colours: three
// plain colours, and the striped quarter the average of its black and white stripes.
// Where each pixel covers two stripes or more (`reduction`, the picture's width over the
// fitted width), every pixel there is grey, never a stripe itself as a nearest pixel is.
static void expectQuarters(const RgbPicture& loaded, const RgbPicture& expected, int tolerance, double reduction) {
  ASSERT_EQ(loaded.width, expected.width);
  ASSERT_EQ(loaded.height, expected.height);
  const int w = loaded.width, h = loaded.height;
  const struct {
    const char* name;
    int x, y;
  } middles[] = {{"red", w / 4, h / 4}, {"green", 3 * w / 4, h / 4}, {"blue", w / 4, 3 * h / 4},
                 {"stripes", 3 * w / 4, 3 * h / 4}};
  for (const auto& middle : middles) {
    const Rgb shown = loaded.meanAround(middle.x, middle.y), meant = expected.meanAround(middle.x, middle.y);
    EXPECT_TRUE(shown.near(meant, tolerance)) << middle.name << ": " << describe(shown) << ", ImageMagick's "
                                              << describe(meant);
  }
  if (reduction < 2) return;
  for (int dy = -4; dy <= 4; dy++)
    for (int dx = -4; dx <= 4; dx++) {
      const Rgb c = loaded.at(3 * w / 4 + dx, 3 * h / 4 + dy);
      ASSERT_TRUE(c.r > 40 && c.r < 215) << "a stripe, not their average: " << describe(c);
    }
}

struct FitCase {
  const char* name;
  const char* file;       // under fit/
  int largestSide;        // 0: this display's own limit
  bool rectangle;
  unsigned width, height;  // as it loads
  const char* reference;  // ImageMagick's reduction of the same picture to that size
  int tolerance;          // per channel: lossy formats differ by a few levels
};

void PrintTo(const FitCase& c, std::ostream* out) {
  *out << c.name;
}

class FitsTextures : public GlTest, public ::testing::WithParamInterface<FitCase> {
protected:
  ofImage startsTheDecoder;
};

TEST_P(FitsTextures, LoadsAtTheLargestSizeTheyHoldInItsColours) {
  const FitCase& c = GetParam();
  ofTextureLimit textures = ofTexture::limit();
  if (c.largestSide == 0) {
    if (textures.largestSide != thisDisplaysSide) GTEST_SKIP() << "made for textures of " << thisDisplaysSide;
  } else {
    textures.largestSide = c.largestSide;
    textures.rectangle = c.rectangle;
  }
  ofPictureCheck check;
  ofPixels pixels;
  ASSERT_TRUE(loadFitted(fixture(std::string("fit/") + c.file), textures, check, pixels))
      << check.whyRefused() << ofDescribeDecode(ofLastDecode());
  EXPECT_TRUE(check.scaledToFit);
  EXPECT_FALSE(check.fitsTexture);
  EXPECT_EQ(check.shownWidth, c.width);
  EXPECT_EQ(check.shownHeight, c.height);
  EXPECT_EQ(unsigned(pixels.width), c.width);
  EXPECT_EQ(unsigned(pixels.height), c.height);
  EXPECT_EQ(pixels.bitsPerPixel, 24);
  expectQuarters(fromPixels(pixels), reference(std::string("fit/") + c.reference), c.tolerance,
                 double(check.shape.width) / c.width);
  ofFreePixels(pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FitsTextures,
    ::testing::Values(
        FitCase{"Jpeg4096", "photo.jpg", 4096, true, 4096, 2458, "photo-4096.png", 6},
        FitCase{"ProgressiveJpeg4096", "photo-progressive.jpg", 4096, true, 4096, 2458, "photo-4096.png", 6},
        FitCase{"Png4096", "photo.png", 4096, true, 4096, 2458, "photo-4096.png", 2},
        FitCase{"Tiff4096", "photo.tif", 4096, true, 4096, 2458, "photo-4096.png", 2},
        FitCase{"Heic4096", "photo.heic", 4096, true, 4096, 2458, "photo-4096.png", 10},
        FitCase{"JpegXl4096", "photo.jxl", 4096, true, 4096, 2458, "photo-4096.png", 10},
        FitCase{"TurnedJpeg4096", "photo-turned.jpg", 4096, true, 4096, 2458, "photo-4096.png", 6},
        FitCase{"Jpeg2048", "photo.jpg", 2048, true, 2048, 1229, "photo-2048.png", 6},
        FitCase{"ProgressiveJpeg2048", "photo-progressive.jpg", 2048, true, 2048, 1229, "photo-2048.png", 6},
        FitCase{"Png2048", "photo.png", 2048, true, 2048, 1229, "photo-2048.png", 2},
        FitCase{"Tiff2048", "photo.tif", 2048, true, 2048, 1229, "photo-2048.png", 2},
        FitCase{"Heic2048", "photo.heic", 2048, true, 2048, 1229, "photo-2048.png", 10},
        FitCase{"JpegXl2048", "photo.jxl", 2048, true, 2048, 1229, "photo-2048.png", 10},
        FitCase{"TurnedJpeg2048", "photo-turned.jpg", 2048, true, 2048, 1229, "photo-2048.png", 6},
        // Power-of-two storage of at most 3000 texels a side holds 2048 of a picture.
        FitCase{"PowerOfTwoWithin3000", "photo.png", 3000, false, 2048, 1229, "photo-2048.png", 2},
        FitCase{"JpegPanoramaHere", "panorama.jpg", 0, true, 16384, 1928, "panorama-16384.png", 6},
        FitCase{"ProgressiveJpegPanoramaHere", "panorama-progressive.jpg", 0, true, 16384, 1928,
                "panorama-16384.png", 6},
        FitCase{"PngPanoramaHere", "panorama.png", 0, true, 16384, 1928, "panorama-16384.png", 2},
        FitCase{"TiffPanoramaHere", "panorama.tif", 0, true, 16384, 1928, "panorama-16384.png", 2}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// A picture exactly as large as the textures keeps its size; one pixel more is scaled; a
// panorama one pixel high stays one pixel high.
TEST_F(GlTest, ThePicturesAtTheEdgeOfTheLimit) {
  ofImage startsTheDecoder;
  const int here = ofTexture::limit().largestSide;
  const struct {
    const char* file;
    int largestSide;
    bool scaled;
    unsigned width, height;
    Rgb colour;
  } edges[] = {
      {"fit/at-2048.png", 2048, false, 2048, 1000, {30, 200, 60}},
      {"fit/past-2048.png", 2048, true, 2048, 1000, {30, 200, 60}},
      {"fit/tall-past-2048.png", 2048, true, 1000, 2048, {30, 200, 60}},
      {"fit/a-pixel-high.jpg", 2048, true, 2048, 1, {220, 30, 30}},
      {"fit/a-pixel-high.jpg", here, true, unsigned(here), 1, {220, 30, 30}},
  };
  for (const auto& edge : edges) {
    SCOPED_TRACE(std::string(edge.file) + " at " + std::to_string(edge.largestSide));
    ofTextureLimit textures = ofTexture::limit();
    textures.largestSide = edge.largestSide;
    ofPictureCheck check;
    ofPixels pixels;
    ASSERT_TRUE(loadFitted(fixture(edge.file), textures, check, pixels)) << check.whyRefused();
    EXPECT_EQ(check.scaledToFit, edge.scaled);
    EXPECT_EQ(check.fitsTexture, !edge.scaled);
    EXPECT_EQ(unsigned(pixels.width), edge.width);
    EXPECT_EQ(unsigned(pixels.height), edge.height);
    const RgbPicture loaded = fromPixels(pixels);
    EXPECT_TRUE(loaded.at(0, 0).near(edge.colour, 6)) << describe(loaded.at(0, 0));
    EXPECT_TRUE(loaded.at(loaded.width - 1, loaded.height - 1).near(edge.colour, 6));
    ofFreePixels(pixels);
  }
}

// Halved, each pixel is the average of the two it covers and of no more: the stripes two
// pixels wide stay black and white a pixel each, where a filter reaching past a pixel's own
// area (bilinear's reaches twice as far) makes every one of them grey.
TEST(PictureFit, EachPixelIsTheAverageOfItsOwnArea) {
  ofImage startsTheDecoder;
  ofTextureLimit board;
  board.largestSide = 2048;
  board.rectangle = true;
  ofPictureCheck check;
  ofPixels pixels;
  ASSERT_TRUE(loadFitted(fixture("fit/two-wide-stripes.png"), board, check, pixels)) << check.whyRefused();
  ASSERT_EQ(pixels.width, 2048);
  ASSERT_EQ(pixels.height, 32);
  const RgbPicture loaded = fromPixels(pixels);
  for (int y : {0, 16, 31})
    for (int x = 0; x < loaded.width; x++) {
      const Rgb meant = x % 2 == 0 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
      ASSERT_TRUE(loaded.at(x, y).near(meant, 2)) << "at " << x << "," << y << ": " << describe(loaded.at(x, y));
    }
  ofFreePixels(pixels);
}

// A machine with memory for any of these loads whole.
static const size_t plentyOfMemory = size_t(64) << 30;

// Real files hold what they declare, however compressible: the flattest pictures the
// encoders make (zlib at its best on black, a blank fax page in Group 4, a black JPEG,
// sequential and progressive) and the photos and panoramas of the fit, each larger than
// the textures. The check finds each plausible on a machine of any memory.
TEST(PictureFit, RealFilesHoweverCompressibleHoldWhatTheyDeclare) {
  ofImage startsTheDecoder;
  for (const char* file :
       {"fit/flat-20000x1000.png", "fit/flat-bilevel-20000x1000.png", "fit/blank-fax-20000x1000.tif",
        "fit/flat-20000x1000.jpg", "fit/flat-20000x1000-progressive.jpg", "fit/panorama.jpg",
        "fit/panorama-progressive.jpg", "fit/panorama.png", "fit/panorama.tif", "fit/photo.heic",
        "fit/photo.jxl", "fit/flat-20000x1000.jxl",
        "fit/48-megapixels.jpg", "fit/48-megapixels-progressive.jpg", "fit/a-pixel-high.jpg"}) {
    SCOPED_TRACE(file);
    const ofPictureCheck check = ofCheckPicture(fixture(file), nullptr, ofMemorySource{"/", plentyOfMemory});
    ASSERT_TRUE(check.sized());
    EXPECT_TRUE(check.plausible) << check.fileBytes << " bytes, " << check.leastFileBytes << " at the least";
    EXPECT_TRUE(check.allowsDecoding()) << check.whyRefused();
    std::cout << file << ": " << check.fileBytes << " bytes, the fewest that hold it " << check.leastFileBytes
              << (check.boundByCoding ? " (its coding)" : " (the work bound)") << std::endl;
  }
}

// The flat ones show, scaled to fit these textures, in their colour.
TEST_F(GlTest, FlatFilesLargerThanTheTexturesShowScaled) {
  if (ofTexture::largestSide() != thisDisplaysSide) GTEST_SKIP() << "made for textures of " << thisDisplaysSide;
  ofImage startsTheDecoder;
  const struct {
    const char* file;
    Rgb colour;
  } flats[] = {{"fit/flat-20000x1000.png", {0, 0, 0}},
               {"fit/flat-bilevel-20000x1000.png", {0, 0, 0}},
               {"fit/blank-fax-20000x1000.tif", {255, 255, 255}},
               {"fit/flat-20000x1000.jpg", {0, 0, 0}},
               {"fit/flat-20000x1000-progressive.jpg", {0, 0, 0}}};
  for (const auto& flat : flats) {
    SCOPED_TRACE(flat.file);
    ofPictureCheck check;
    ofPixels pixels;
    ASSERT_TRUE(loadFitted(fixture(flat.file), ofTexture::limit(), check, pixels))
        << check.whyRefused() << ofDescribeDecode(ofLastDecode());
    EXPECT_EQ(pixels.width, thisDisplaysSide);
    EXPECT_EQ(pixels.height, 819);
    const RgbPicture loaded = fromPixels(pixels);
    EXPECT_TRUE(loaded.at(0, 0).near(flat.colour, 2)) << describe(loaded.at(0, 0));
    EXPECT_TRUE(loaded.at(loaded.width - 1, loaded.height - 1).near(flat.colour, 2));
    ofFreePixels(pixels);
  }
}

// The memory check judges the load that will happen: on a board with 200 MB left, a
// 48-megapixel JPEG cannot be held whole (its bitmap and buffer take 290 MB) and is
// refused for an image without a texture, but fitted to 2048 it takes a fraction of that
// and is decoded.
TEST(PictureFit, TheMemoryCheckJudgesTheScaledLoad) {
  ofImage startsTheDecoder;
  const std::string root = testing::TempDir() + "vitrine-fit-board";
  writeFileTree(root, {{"proc/meminfo", "MemTotal: 2000000 kB\nMemAvailable: 200000 kB"},
                       {"proc/self/statm", "0 0 0 0 0 0 0"},
                       {"proc/self/cgroup", ""}});
  const std::string path = fixture("fit/48-megapixels.jpg");
  const ofPictureCheck whole = ofCheckPicture(path, nullptr, ofMemorySource{root});
  EXPECT_FALSE(whole.allowsDecoding());
  EXPECT_EQ(whole.whyRefused().rfind("its load needs", 0), 0u) << whole.whyRefused();
  ofTextureLimit board;
  board.largestSide = 2048;
  board.rectangle = true;
  const ofPictureCheck fitted = ofCheckPicture(path, &board, ofMemorySource{root});
  EXPECT_TRUE(fitted.allowsDecoding()) << fitted.whyRefused();
  EXPECT_LT(fitted.loadPeakBytes * 3, whole.loadPeakBytes);
}

// A picture whose load at the textures' fit needs more memory than is left is shown
// smaller still: both sides halved, up to three times, to the first size whose load fits,
// the pixels the program receives beside the child's peak and then their texture counted.
// The 48-megapixel JPEG's load whole needs 439 MB (the child's bitmap and the copy it sends,
// the program's buffer), and libjpeg decodes each halving at a quarter of the memory before.
// An image without a texture, or a machine that cannot hold even an eighth, refuses it.
struct MemoryLeftCase {
  const char* name;
  const char* memAvailable;  // proc/meminfo's line
  bool useTexture;
  unsigned width, height;    // as shown; 0 when refused
  const char* words;         // the start of howScaledForMemory, or of whyRefused when refused
};

void PrintTo(const MemoryLeftCase& c, std::ostream* out) {
  *out << c.name;
}

class MemoryFit : public ::testing::TestWithParam<MemoryLeftCase> {};

// On textures of 16384 pixels a side, as llvmpipe's here and on the emulated board: asked
// of no OpenGL, so that the table runs on arm64 under QEMU's user mode too.
TEST_P(MemoryFit, APictureTheMemoryLeftCannotHoldWholeIsShownSmallerStill) {
  const MemoryLeftCase& c = GetParam();
  ofImage startsTheDecoder;
  const std::string root = testing::TempDir() + "vitrine-memory-fit-" + c.name;
  writeFileTree(root, {{"proc/meminfo", std::string("MemTotal: 1000000 kB\nMemAvailable: ") + c.memAvailable},
                       {"proc/self/statm", "0 0 0 0 0 0 0"},
                       {"proc/self/cgroup", ""}});
  ofTextureLimit textures;
  textures.largestSide = thisDisplaysSide;
  textures.rectangle = true;
  const ofPictureCheck check =
      ofCheckPicture(fixture("fit/48-megapixels.jpg"), c.useTexture ? &textures : nullptr, ofMemorySource{root});
  EXPECT_EQ(check.allowsDecoding(), c.width != 0) << check.whyRefused();
  EXPECT_EQ(check.scaledForMemory, c.width != 0 && c.width != 8064);
  if (c.width != 0) {
    EXPECT_EQ(check.shownWidth, c.width);
    EXPECT_EQ(check.shownHeight, c.height);
    EXPECT_LE(check.needBytes, check.availableBytes);
    EXPECT_EQ(check.howScaledForMemory().rfind(c.words, 0), 0u) << check.howScaledForMemory();
  } else {
    EXPECT_EQ(check.whyRefused().rfind(c.words, 0), 0u) << check.whyRefused();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MemoryFit,
    ::testing::Values(
        MemoryLeftCase{"Plenty", "20000000 kB", true, 8064, 6048, ""},
        MemoryLeftCase{"JustEnoughWhole", "428652 kB", true, 8064, 6048, ""},
        MemoryLeftCase{"JustShortOfWhole", "428651 kB", true, 4032, 3024,
                       "scaled to 4032x3024 for the memory left: at 8064x6048 its load needs 438.9 MB and 438.9 MB "
                       "is available"},
        MemoryLeftCase{"RoomForAHalf", "390625 kB", true, 4032, 3024,
                       "scaled to 4032x3024 for the memory left: at 8064x6048 its load needs 438.9 MB and 400.0 MB "
                       "is available"},
        // A half that libjpeg decodes at its very size is not scaled again: 110 MB.
        MemoryLeftCase{"RoomForAHalfDecodedAtItsSize", "107422 kB", true, 4032, 3024,
                       "scaled to 4032x3024 for the memory left"},
        MemoryLeftCase{"RoomForAQuarter", "97656 kB", true, 2016, 1512, "scaled to 2016x1512 for the memory left"},
        MemoryLeftCase{"RoomForAnEighth", "19531 kB", true, 1008, 756, "scaled to 1008x756 for the memory left"},
        MemoryLeftCase{"NoRoomEvenForAnEighth", "4882 kB", true, 0, 0,
                       "its load needs 438.9 MB and 5.0 MB is available"},
        MemoryLeftCase{"WithoutATextureNeverScaled", "390625 kB", false, 0, 0,
                       "its load needs 438.9 MB and 400.0 MB is available"}),
    [](const ::testing::TestParamInfo<MemoryLeftCase>& info) { return std::string(info.param.name); });

// The same on this machine, with its memory lowered to what a small board has left for a
// picture: the load comes at the size the check said, in the picture's own colours (a
// gradient from red at the top to blue at the bottom).
TEST_F(GlTest, ALoadIsShownAtTheSizeTheMemoryLeftHolds) {
  if (ofTexture::largestSide() != thisDisplaysSide) GTEST_SKIP() << "made for textures of " << thisDisplaysSide;
  InspectableImage image;
  ASSERT_TRUE(image.loadImage(fixture("rgb24.png")));
  const MemoryLeft board(size_t(300) << 20);
  const ofPictureCheck check = ofCheckPicture(fixture("fit/48-megapixels.jpg"), true);
  EXPECT_TRUE(check.scaledForMemory) << check.whyRefused();
  ASSERT_TRUE(image.loadImage(fixture("fit/48-megapixels.jpg"))) << ofDescribeDecode(ofLastDecode());
  EXPECT_EQ(image.width, 4032);
  EXPECT_EQ(image.height, 3024);
  EXPECT_EQ(image.getTextureReference().getWidth(), 4032.0f);
  const RgbPicture loaded = fromPixels(image.pixels());
  EXPECT_TRUE(loaded.meanAround(2016, 4).near({220, 30, 30}, 6)) << describe(loaded.meanAround(2016, 4));
  EXPECT_TRUE(loaded.meanAround(2016, 3019).near({40, 60, 210}, 6)) << describe(loaded.meanAround(2016, 3019));
}

// A progressive JPEG is decoded with every coefficient of the picture held beside its
// bitmap: at 48 megapixels with full-resolution colour that is 290 MB more, which the
// child's memory is given, so the picture loads whole.
TEST(PictureFit, AProgressiveJpegHasRoomForItsCoefficients) {
  InspectableImage image;
  image.setUseTexture(false);
  ASSERT_TRUE(image.loadImage(fixture("fit/48-megapixels-progressive.jpg"))) << ofDescribeDecode(ofLastDecode());
  EXPECT_EQ(image.width, 8064);
  EXPECT_EQ(image.height, 6048);
}

// The viewer's own road: loadImage with a texture gives the panorama at 16384 pixels, its
// texture draws it over the window in its colours; without a texture it keeps its size.
TEST_F(GlTest, APanoramaWiderThanTheTexturesLoadsScaledAndDraws) {
  if (ofTexture::largestSide() != thisDisplaysSide) GTEST_SKIP() << "made for textures of " << thisDisplaysSide;
  InspectableImage image;
  ASSERT_TRUE(image.loadImage(fixture("fit/panorama.jpg"))) << ofDescribeDecode(ofLastDecode());
  EXPECT_EQ(image.width, 16384);
  EXPECT_EQ(image.height, 1928);
  EXPECT_EQ(image.getTextureReference().getWidth(), 16384.0f);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  image.draw(0, 0, 1024, 768);
  EXPECT_TRUE(readPixel(256, 192).near({220, 30, 30}, 8)) << describe(readPixel(256, 192));
  EXPECT_TRUE(readPixel(768, 192).near({30, 200, 60}, 8)) << describe(readPixel(768, 192));
  EXPECT_TRUE(readPixel(256, 576).near({40, 60, 210}, 8)) << describe(readPixel(256, 576));

  InspectableImage pixelsOnly;
  pixelsOnly.setUseTexture(false);
  ASSERT_TRUE(pixelsOnly.loadImage(fixture("fit/panorama.jpg")));
  EXPECT_EQ(pixelsOnly.width, 17000);
  EXPECT_EQ(pixelsOnly.height, 2000);
}

// The most a decoding child held resident, in bytes, for one load of the picture in a
// program of its own (0: it did not decode), the size it decoded to and the peak the check
// foresaw for its load; on textures of the side given, rectangles or powers of two.
struct DecodePeak {
  long childBytes = 0;
  std::string decoded;
  long foreseenBytes = 0;
};

static DecodePeak decodePeak(const std::string& path, int side, bool powerOfTwo = false) {
  std::vector<std::string> command = {SCENARIOS, "decode-peak", path, std::to_string(side)};
  if (powerOfTwo) command.push_back("power-of-two");
  const ChildResult run = runChild(command);
  DecodePeak peak;
  for (const std::string& line : linesOf(run.output)) {
    long kib = 0, foreseenKib = 0;
    char size[32] = {};
    if (sscanf(line.c_str(), "decoded %31s child peak %ld KiB, foreseen %ld KiB", size, &kib, &foreseenKib) == 3) {
      peak.decoded = size;
      peak.childBytes = kib * 1024;
      peak.foreseenBytes = foreseenKib * 1024;
    }
  }
  return peak;
}

static long childPeakBytes(const std::string& path, int side, std::string& decoded) {
  const DecodePeak peak = decodePeak(path, side);
  decoded = peak.decoded;
  return peak.childBytes;
}

// A 48-megapixel JPEG fitted to a small board's 2048 is decoded by libjpeg at half its
// size and never held whole: the child holds a small part of what the full decode holds.
TEST(PictureFit, AJpegFittedToSmallTexturesIsNeverHeldWhole) {
  const std::string path = fixture("fit/48-megapixels.jpg");
  std::string wholeSize, fittedSize;
  const long whole = childPeakBytes(path, 0, wholeSize), fitted = childPeakBytes(path, 2048, fittedSize);
  EXPECT_EQ(wholeSize, "8064x6048,");
  EXPECT_EQ(fittedSize, "2048x1536,");
  ASSERT_GT(whole, 0);
  ASSERT_GT(fitted, 0);
  std::cout << "the decoding child's peak: whole " << whole / (1 << 20) << " MiB, fitted to 2048 "
            << fitted / (1 << 20) << " MiB" << std::endl;
  // Whole: the 146 MB bitmap and the 146 MB it is copied into; fitted: the 37 MB bitmap at
  // half size and the smaller ones scaled from it.
  EXPECT_LT(fitted * 3, whole);
}

// Power-of-two storage of 4095 texels a side holds 2048 of a picture: a 48-megapixel JPEG
// is reduced by libjpeg as that fit foretells (to half), not as the storage's own side
// would ask (not at all, 283 MiB). Its child holds no more than the check foresaw for the
// load and the quarter more its memory limit leaves the decoder's own tables, beside what
// a child holds for a picture of a few pixels.
TEST(PictureFit, AJpegOnPowerOfTwoStorageIsReducedAsTheCheckForesaw) {
  const DecodePeak small = decodePeak(fixture("rgb24.png"), 4095, true);
  const DecodePeak fitted = decodePeak(fixture("fit/48-megapixels.jpg"), 4095, true);
  ASSERT_GT(small.childBytes, 0);
  ASSERT_GT(fitted.childBytes, 0);
  EXPECT_EQ(fitted.decoded, "2048x1536,");
  std::cout << "the decoding child's peak on power-of-two storage of 4095: " << fitted.childBytes / (1 << 20)
            << " MiB, of which a small picture's " << small.childBytes / (1 << 20) << " MiB; foreseen "
            << fitted.foreseenBytes / (1 << 20) << " MiB" << std::endl;
  EXPECT_LE(fitted.childBytes - small.childBytes, fitted.foreseenBytes + fitted.foreseenBytes / 4);
}
