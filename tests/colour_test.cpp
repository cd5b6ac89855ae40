// Pictures whose numbers are meant in other colours than sRGB's: an embedded ICC profile
// (JPEG, PNG, TIFF, WebP, a CMYK JPEG's; a HEIF's own, or its colour description) is turned into sRGB in the
// confined child, as ImageMagick converts the same file; sRGB's own profile and none cost
// nothing; a profile that cannot be used leaves the numbers as stored and says so; and a
// load can ask for the numbers as stored.

#include "child_process.h"
#include "decoders/colourConversion.h"
#include "decoders/matrixShaper.h"
#include "decoders/tiffProfile.h"
#include "inspectable_image.h"
#include "ofSanitizer.h"
#include "ofImage.h"
#include "picture_files.h"
#include "x_screen.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

static const std::string profiles = "/usr/share/color/icc/colord/";

// A picture's pixels as ImageMagick gives them, 8-bit RGB, after the options given.
static Bytes byImageMagick(const std::string& input, const std::string& options) {
  return commandOutput("convert " + input + " " + options + " -alpha off -depth 8 rgb:- 2>/dev/null");
}

static Rgb pixelAt(const Bytes& rgb, int w, int x, int y) {
  const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 3;
  return Rgb{rgb[at], rgb[at + 1], rgb[at + 2]};
}

// The middles of the four quarters of a w by h picture hold the expected colours.
static ::testing::AssertionResult quartersNear(const Bytes& loaded, const Bytes& expected, int w, int h,
                                               int tolerance) {
  if (loaded.size() != expected.size() || loaded.size() != size_t(w) * size_t(h) * 3)
    return ::testing::AssertionFailure() << loaded.size() << " bytes, expected " << expected.size();
  for (int quarter = 0; quarter < 4; quarter++) {
    const int x = (quarter % 2 == 0 ? w / 4 : 3 * w / 4), y = (quarter < 2 ? h / 4 : 3 * h / 4);
    const Rgb got = pixelAt(loaded, w, x, y), meant = pixelAt(expected, w, x, y);
    if (!got.near(meant, tolerance))
      return ::testing::AssertionFailure() << "quarter " << quarter << ": " << describe(got) << ", expected "
                                           << describe(meant);
  }
  return ::testing::AssertionSuccess();
}

struct ColourCase {
  const char* file;                  // among the fixtures
  ofColourProfile outcome;           // what the load says became of its colours
  const char* profileName;           // a part of the name it reports
  const char* reference = nullptr;   // the file ImageMagick converts for comparison, when not this one
};

void PrintTo(const ColourCase& c, std::ostream* out) {
  *out << c.file;
}

class ColourProfiles : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourProfiles, LoadInTheColoursTheirProfileMeansOrAsStoredWhenAsked) {
  const ColourCase& c = GetParam();
  const std::string path = fixture(c.file);
  const std::string reference = fixture(c.reference != nullptr ? c.reference : c.file);
  InspectableImage image;
  image.setUseTexture(false);
  ASSERT_TRUE(image.loadImage(path)) << ofDescribeDecode(ofLastDecode());
  EXPECT_EQ(ofLastDecode().colour, c.outcome);
  EXPECT_NE(ofLastDecode().profileName.find(c.profileName), std::string::npos) << ofLastDecode().profileName;
  const bool converts = c.outcome == ofColourProfile::converted;
  const Bytes stored = byImageMagick(reference, "");
  EXPECT_TRUE(quartersNear(image.bytes(),
                           converts ? byImageMagick(reference, "-profile " + profiles + "sRGB.icc") : stored,
                           image.width, image.height, 3));

  ASSERT_TRUE(image.loadImage(path, ofOrientation::upright, ofColours::asStored));
  const bool hasProfile = std::string(c.file) != "colour/untagged.jpg";
  EXPECT_EQ(ofLastDecode().colour, hasProfile ? ofColourProfile::keptAsStored : ofColourProfile::none);
  EXPECT_TRUE(quartersNear(image.bytes(), stored, image.width, image.height, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ColourProfiles,
    ::testing::Values(ColourCase{"colour/adobe.jpg", ofColourProfile::converted, "Adobe RGB (1998)"},
                      ColourCase{"colour/adobe.png", ofColourProfile::converted, "Adobe RGB (1998)"},
                      ColourCase{"colour/adobe.tif", ofColourProfile::converted, "Adobe RGB (1998)"},
                      // ImageMagick reads no WebP's profile: its PNG twin, the same numbers, is converted.
                      ColourCase{"colour/adobe.webp", ofColourProfile::converted, "Adobe RGB (1998)", "colour/adobe.png"},
                      ColourCase{"colour/prophoto.png", ofColourProfile::converted, "ProPhoto"},
                      ColourCase{"colour/swapped.jpg", ofColourProfile::converted, "Swapped Red and Green"},
                      ColourCase{"cmyk/cmyk.jpg", ofColourProfile::converted, "Simple CMYK inks"},
                      // sRGB's own profile is known and left alone: the numbers are already sRGB's.
                      ColourCase{"colour/srgb.jpg", ofColourProfile::none, "sRGB"},
                      ColourCase{"colour/untagged.jpg", ofColourProfile::none, ""},
                      ColourCase{"colour/profile-cut-short.jpg", ofColourProfile::unreadable, ""},
                      ColourCase{"colour/profile-declares-64mib.jpg", ofColourProfile::unreadable, ""},
                      ColourCase{"colour/profile-declares-more.jpg", ofColourProfile::unreadable, ""},
                      ColourCase{"colour/profile-grey-on-colour.jpg", ofColourProfile::unreadable, ""}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return testNameOfFile(info.param.file); });

// What a load says of a profile it could not use, in words: the picture shows, as sRGB.
TEST(ColourProfile, AnUnusableProfileIsSaidAndThePictureShows) {
  InspectableImage image;
  image.setUseTexture(false);
  ASSERT_TRUE(image.loadImage(fixture("colour/profile-cut-short.jpg")));
  EXPECT_EQ(ofDescribeColours(ofLastDecode()), "its colour profile could not be read: shown as sRGB");
  ASSERT_TRUE(image.loadImage(fixture("colour/adobe.jpg")));
  EXPECT_EQ(ofDescribeColours(ofLastDecode()), "converted from its colour profile (Compatible with Adobe RGB (1998))");
  ASSERT_TRUE(image.loadImage(fixture("colour/untagged.jpg")));
  EXPECT_EQ(ofDescribeColours(ofLastDecode()), "");
}

// A green field tagged with a profile that swaps red and green means red.
TEST(ColourProfile, AGreenFieldTaggedAsSwappedShowsRed) {
  InspectableImage image;
  image.setUseTexture(false);
  ASSERT_TRUE(image.loadImage(fixture("colour/swapped.jpg")));
  const Rgb topRight = pixelAt(image.bytes(), image.width, 3 * image.width / 4, image.height / 4);
  EXPECT_TRUE(topRight.near({200, 40, 40}, 6)) << describe(topRight);
}

// A phone's HEIC in Display P3 (its colour description, nclx) and one with an Adobe RGB
// profile of its own: each in sRGB's numbers. The P3 picture's are worked out from the
// standard's primaries apart from any colour library (P3 D65 to XYZ to sRGB, both with
// sRGB's curve); the Adobe one's are ImageMagick's conversion of the stored numbers.
TEST(ColourProfile, HeicsInTheirColourDescriptionAndTheirOwnProfile) {
  const int w = 64, h = 32;
  const Bytes storedNumbers = byImageMagick(
      "-size 32x16 xc:'rgb(180,100,90)' xc:'rgb(100,170,110)' +append \\( -size 32x16 xc:'rgb(80,100,170)' "
      "xc:'rgb(220,170,140)' +append \\) -append",
      "");
  Bytes p3InSrgb;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      static const unsigned char srgb[4][3] = {{193, 95, 86}, {72, 172, 104}, {75, 101, 175}, {229, 167, 135}};
      const unsigned char* c = srgb[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
      p3InSrgb.insert(p3InSrgb.end(), c, c + 3);
    }
  const Bytes adobeInSrgb = byImageMagick(
      "-size 32x16 xc:'rgb(180,100,90)' xc:'rgb(100,170,110)' +append \\( -size 32x16 xc:'rgb(80,100,170)' "
      "xc:'rgb(220,170,140)' +append \\) -append",
      "-profile " + profiles + "AdobeRGB1998.icc -profile " + profiles + "sRGB.icc");

  InspectableImage image;
  image.setUseTexture(false);
  ASSERT_TRUE(image.loadImage(fixture("heif/colour-p3.heic"))) << ofDescribeDecode(ofLastDecode());
  EXPECT_EQ(ofLastDecode().colour, ofColourProfile::converted);
  EXPECT_EQ(ofLastDecode().profileName, "Display P3");
  EXPECT_TRUE(quartersNear(image.bytes(), p3InSrgb, w, h, 6));
  ASSERT_TRUE(image.loadImage(fixture("heif/colour-p3.heic"), ofOrientation::upright, ofColours::asStored));
  EXPECT_TRUE(quartersNear(image.bytes(), storedNumbers, w, h, 6));

  ASSERT_TRUE(image.loadImage(fixture("heif/colour-adobe.heic"))) << ofDescribeDecode(ofLastDecode());
  EXPECT_EQ(ofLastDecode().colour, ofColourProfile::converted);
  EXPECT_NE(ofLastDecode().profileName.find("Adobe RGB"), std::string::npos) << ofLastDecode().profileName;
  EXPECT_TRUE(quartersNear(image.bytes(), adobeInSrgb, w, h, 6));
}

// Profiles of curves and a matrix, as the tables that convert them read them: the colorants
// of a space with one curve for all three channels.
static cmsHPROFILE curvesAndMatrix(const cmsCIExyYTRIPLE& primaries, const cmsCIExyY& white, cmsToneCurve* curve) {
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

static const cmsCIExyY d65 = {0.3127, 0.3290, 1};

static cmsToneCurve* srgbToneCurve() {
  const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

// A HEIF colour description made into a profile, as the child makes it.
static cmsHPROFILE fromColourDescription(const double red[2], const double green[2], const double blue[2],
                                         int transfer) {
  const double white[2] = {0.3127, 0.3290};
  const std::string bytes = iccProfileFromPrimaries(red, green, blue, white, transfer, "description");
  return bytes.empty() ? nullptr : cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
}

struct TablesCase {
  const char* name;
  std::function<cmsHPROFILE()> open;
};

void PrintTo(const TablesCase& c, std::ostream* out) {
  *out << c.name;
}

class MatrixShaperTables : public ::testing::TestWithParam<TablesCase> {};

// Every one of the 16,777,216 colours, each with an alpha of its own, through the tables
// and through Little CMS's own transform into sRGB at the intent the load asks for: no
// channel apart by more than a level, alpha as it was. The tables taken from a row blue
// first (the decoder's bitmap) give the same bytes as in place, and so do the same pixels
// without alpha.
TEST_P(MatrixShaperTables, AgreeWithLittleCmsOnEveryColour) {
  cmsHPROFILE source = GetParam().open();
  ASSERT_NE(source, nullptr);
  const std::unique_ptr<MatrixShaperTransform> tables = MatrixShaperTransform::intoSrgb(source);
  ASSERT_NE(tables, nullptr) << "not taken for curves and a matrix";
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const cmsUInt32Number intent = cmsIsIntentSupported(source, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)
                                     ? INTENT_PERCEPTUAL
                                     : INTENT_RELATIVE_COLORIMETRIC;
  cmsHTRANSFORM reference =
      cmsCreateTransform(source, TYPE_RGBA_8, srgb, TYPE_RGBA_8, intent, cmsFLAGS_COPY_ALPHA);
  cmsCloseProfile(srgb);
  cmsCloseProfile(source);
  ASSERT_NE(reference, nullptr);

  int largest = 0;
  long apart = 0;
  std::vector<unsigned char> ours(256 * 4), theirs(256 * 4), blueFirst(256 * 4), fromBlueFirst(256 * 4);
  std::vector<unsigned char> opaque(256 * 3), opaqueBlueFirst(256 * 3), fromOpaqueBlueFirst(256 * 3);
  for (int red = 0; red < 256; red++)
    for (int green = 0; green < 256; green++) {
      for (int blue = 0; blue < 256; blue++) {
        unsigned char* p = &ours[size_t(blue) * 4];
        p[0] = (unsigned char)red, p[1] = (unsigned char)green, p[2] = (unsigned char)blue;
        p[3] = (unsigned char)(red ^ green ^ blue);
      }
      theirs = ours;
      blueFirst = ours;
      for (size_t i = 0; i < blueFirst.size(); i += 4) std::swap(blueFirst[i], blueFirst[i + 2]);
      for (size_t pixel = 0; pixel < 256; pixel++)
        for (size_t channel = 0; channel < 3; channel++) {
          opaque[pixel * 3 + channel] = ours[pixel * 4 + channel];
          opaqueBlueFirst[pixel * 3 + channel] = blueFirst[pixel * 4 + channel];
        }
      tables->convertBlueFirstRow(blueFirst.data(), fromBlueFirst.data(), 256, 4);
      tables->convertBlueFirstRow(opaqueBlueFirst.data(), fromOpaqueBlueFirst.data(), 256, 3);
      tables->convertRow(ours.data(), 256, 4);
      tables->convertRow(opaque.data(), 256, 3);
      ASSERT_TRUE(fromBlueFirst == ours) << "from blue first, at " << red << "," << green;
      ASSERT_TRUE(fromOpaqueBlueFirst == opaque) << "opaque from blue first, at " << red << "," << green;
      for (size_t pixel = 0; pixel < 256; pixel++)
        for (size_t channel = 0; channel < 3; channel++)
          ASSERT_EQ(opaque[pixel * 3 + channel], ours[pixel * 4 + channel]) << "opaque, at " << red << "," << green;
      cmsDoTransform(reference, theirs.data(), theirs.data(), 256);
      for (size_t i = 0; i < ours.size(); i++) {
        const int difference = std::abs(int(ours[i]) - int(theirs[i]));
        if (i % 4 == 3) {
          ASSERT_EQ(ours[i], theirs[i]) << "alpha of " << red << "," << green << "," << i / 4;
        } else if (difference > 0) {
          apart++;
          largest = std::max(largest, difference);
        }
      }
    }
  cmsDeleteTransform(reference);
  std::cout << GetParam().name << ": " << apart << " channels of 50,331,648 a level or more apart, at most "
            << largest << std::endl;
  EXPECT_LE(largest, 1);
}

static const double bt709Red[2] = {0.640, 0.330}, bt709Green[2] = {0.300, 0.600}, bt709Blue[2] = {0.150, 0.060};
static const double bt2020Red[2] = {0.708, 0.292}, bt2020Green[2] = {0.170, 0.797}, bt2020Blue[2] = {0.131, 0.046};
static const double p3Red[2] = {0.680, 0.320}, p3Green[2] = {0.265, 0.690}, p3Blue[2] = {0.150, 0.060};

INSTANTIATE_TEST_SUITE_P(
    Profiles, MatrixShaperTables,
    ::testing::Values(
        TablesCase{"DisplayP3",
                   [] {
                     return curvesAndMatrix({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, d65,
                                            srgbToneCurve());
                   }},
        TablesCase{"AdobeRgb", [] { return cmsOpenProfileFromFile((profiles + "AdobeRGB1998.icc").c_str(), "r"); }},
        TablesCase{"ProPhoto", [] { return cmsOpenProfileFromFile((profiles + "ProPhotoRGB.icc").c_str(), "r"); }},
        TablesCase{"SwappedRedAndGreen",
                   [] { return cmsOpenProfileFromFile((profiles + "SwappedRedAndGreen.icc").c_str(), "r"); }},
        // A curve of 1024 points, a table rather than a formula.
        TablesCase{"TabulatedCurve",
                   [] {
                     std::vector<cmsUInt16Number> points(1024);
                     for (size_t i = 0; i < points.size(); i++)
                       points[i] = cmsUInt16Number(std::lround(std::pow(double(i) / 1023, 1.8) * 65535));
                     return curvesAndMatrix({{0.640, 0.330, 1}, {0.210, 0.710, 1}, {0.150, 0.060, 1}}, d65,
                                            cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(points.size()),
                                                                         points.data()));
                   }},
        TablesCase{"HeifBt709", [] { return fromColourDescription(bt709Red, bt709Green, bt709Blue, 1); }},
        TablesCase{"HeifBt2020", [] { return fromColourDescription(bt2020Red, bt2020Green, bt2020Blue, 14); }},
        TablesCase{"HeifDisplayP3", [] { return fromColourDescription(p3Red, p3Green, p3Blue, 13); }},
        TablesCase{"HeifGamma22", [] { return fromColourDescription(bt709Red, bt709Green, bt709Blue, 4); }},
        TablesCase{"HeifLinear", [] { return fromColourDescription(bt709Red, bt709Green, bt709Blue, 8); }}),
    [](const ::testing::TestParamInfo<TablesCase>& info) { return std::string(info.param.name); });

// A profile as a decoder hands it over: its bytes.
static EmbeddedProfile embedded(cmsHPROFILE profile) {
  EmbeddedProfile bytes;
  cmsUInt32Number size = 0;
  if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, &bytes.bytes[0], &size)) bytes.bytes.clear();
  }
  if (profile != nullptr) cmsCloseProfile(profile);
  return bytes;
}

static EmbeddedProfile embeddedFile(const std::string& path) {
  return embedded(cmsOpenProfileFromFile(path.c_str(), "r"));
}

static void describeAs(cmsHPROFILE profile, const char* name) {
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", name);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
}

// Already sRGB by what it does, not by its name: sRGB's own profile is left alone; one
// named sRGB, with sRGB's colorants and a curve of gamma 2.2 (as some cameras embed), is
// converted, and its grey 16 shows as 7.
TEST(ColourProfile, AProfileIsSrgbByWhatItDoesNotByItsName) {
  const ColourConversion real(embeddedFile(profiles + "sRGB.icc"), 24);
  EXPECT_EQ(real.outcome(), ofColourProfile::none);

  cmsHPROFILE gamma22 = curvesAndMatrix({{0.640, 0.330, 1}, {0.300, 0.600, 1}, {0.150, 0.060, 1}}, d65,
                                        cmsBuildGamma(nullptr, 2.2));
  describeAs(gamma22, "sRGB IEC61966-2.1");
  const ColourConversion named(embedded(gamma22), 24);
  EXPECT_EQ(named.outcome(), ofColourProfile::converted);
  EXPECT_EQ(named.profileName(), "sRGB IEC61966-2.1");
  unsigned char grey[3] = {16, 16, 16};
  named.convertRow(grey, 1);
  EXPECT_NEAR(grey[0], 7, 1);
  EXPECT_NEAR(grey[1], 7, 1);
}

// A profile is as long as it says: the bytes a box pads it with are left out, and one
// shorter than it says cannot be read.
TEST(ColourProfile, AProfileIsReadToTheLengthItDeclares) {
  const EmbeddedProfile adobe = embeddedFile(profiles + "AdobeRGB1998.icc");
  ASSERT_FALSE(adobe.bytes.empty());
  EmbeddedProfile padded = adobe, short2 = adobe;
  padded.bytes.append(2, '\0');
  short2.bytes.resize(adobe.bytes.size() - 2);
  EXPECT_EQ(ColourConversion(padded, 24).outcome(), ofColourProfile::converted);
  EXPECT_EQ(ColourConversion(short2, 24).outcome(), ofColourProfile::unreadable);
}

// An RGB profile whose perceptual table says other colours than its colorimetric one (red
// and green swapped, in perception only), made with Little CMS, alone or beside Display
// P3's curves and matrix (as a camera's profile may carry both): the colours are its
// perceptual table's, as photos are shown, and the tables of curves and a matrix do not
// take it for theirs.
static cmsHTRANSFORM srgbToConnection;

static int swappedInPerception(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  const cmsUInt16Number swapped[3] = {in[1], in[0], in[2]};
  cmsDoTransform(srgbToConnection, swapped, out, 1);
  return 1;
}

static int asItIs(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  cmsDoTransform(srgbToConnection, in, out, 1);
  return 1;
}

static cmsPipeline* sampledTable(cmsSAMPLER16 sampler) {
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
  cmsStageSampleCLut16bit(table, sampler, nullptr, 0);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, table);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  return pipeline;
}

static cmsHPROFILE perceptuallySwapped(bool besideCurvesAndAMatrix = false) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // The table gives the connection space's numbers: XYZ where curves and a matrix also give them.
  cmsHPROFILE connection = besideCurvesAndAMatrix ? cmsCreateXYZProfile() : cmsCreateLab4Profile(nullptr);
  srgbToConnection = cmsCreateTransform(srgb, TYPE_RGB_16, connection, besideCurvesAndAMatrix ? TYPE_XYZ_16 : TYPE_Lab_16,
                                 INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigInputClass);
  cmsSetColorSpace(profile, cmsSigRgbData);
  cmsSetPCS(profile, besideCurvesAndAMatrix ? cmsSigXYZData : cmsSigLabData);
  describeAs(profile, "Swapped in perception");
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  if (besideCurvesAndAMatrix) {
    cmsHPROFILE p3 = curvesAndMatrix({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, d65, srgbToneCurve());
    for (cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag, cmsSigRedTRCTag,
                                cmsSigGreenTRCTag, cmsSigBlueTRCTag})
      cmsWriteTag(profile, tag, cmsReadTag(p3, tag));
    cmsCloseProfile(p3);
  }
  cmsPipeline* perceptual = sampledTable(swappedInPerception);
  cmsPipeline* colorimetric = sampledTable(asItIs);
  cmsWriteTag(profile, cmsSigAToB0Tag, perceptual);
  cmsWriteTag(profile, cmsSigAToB1Tag, colorimetric);
  cmsPipelineFree(perceptual);
  cmsPipelineFree(colorimetric);
  cmsDeleteTransform(srgbToConnection);
  cmsCloseProfile(connection);
  cmsCloseProfile(srgb);
  return profile;
}

TEST(ColourProfile, AnRgbProfilesPerceptualTableGivesTheColours) {
  for (const bool besideCurvesAndAMatrix : {false, true}) {
    SCOPED_TRACE(besideCurvesAndAMatrix ? "beside curves and a matrix" : "alone");
    cmsHPROFILE profile = perceptuallySwapped(besideCurvesAndAMatrix);
    EXPECT_EQ(cmsIsMatrixShaper(profile), besideCurvesAndAMatrix);
    EXPECT_EQ(MatrixShaperTransform::intoSrgb(profile), nullptr);
    const ColourConversion conversion(embedded(profile), 24);
    ASSERT_EQ(conversion.outcome(), ofColourProfile::converted);
    unsigned char red[3] = {200, 40, 40};
    conversion.convertRow(red, 1);
    EXPECT_TRUE(Rgb({red[0], red[1], red[2]}).near({40, 200, 40}, 6)) << describe(Rgb{red[0], red[1], red[2]});
  }
}

// Alpha is kept as it was, through the tables (Adobe RGB) and through Little CMS (a
// profile of tables for its intents).
TEST(ColourProfile, AlphaIsKeptThroughTheTablesAndThroughLittleCms) {
  for (const EmbeddedProfile& profile : {embeddedFile(profiles + "AdobeRGB1998.icc"), embedded(perceptuallySwapped())}) {
    const ColourConversion conversion(profile, 32);
    ASSERT_EQ(conversion.outcome(), ofColourProfile::converted) << conversion.profileName();
    unsigned char row[12] = {200, 40, 40, 0, 40, 200, 40, 77, 40, 60, 200, 255};
    conversion.convertRow(row, 3);
    EXPECT_EQ(row[3], 0) << conversion.profileName();
    EXPECT_EQ(row[7], 77) << conversion.profileName();
    EXPECT_EQ(row[11], 255) << conversion.profileName();
    EXPECT_NE(row[0], 200) << conversion.profileName() << ": converted";
  }
}

// A TIFF whose profile sits beside an EXIF directory (as cameras write them): libtiff frees
// the profile FreeImage hands over as it reads the EXIF directory, so the profile is read
// from the file itself, the file's own bytes. Loaded again and again, it is converted from
// its Adobe RGB profile each time, into the colour Little CMS makes of its numbers.
// Under AddressSanitizer FreeImage's own copy from the freed profile, which it makes in
// every load of such a file, header-only too, is stopped where it is made, in the confined
// child, and the picture fails as a decoder's fault does: there the loads are not tried.
TEST(ColourProfile, ATiffBesideItsExifLoadsInItsColours) {
#if defined(OF_ADDRESS_SANITIZER)
  GTEST_SKIP() << "FreeImage's read of the freed profile is stopped by AddressSanitizer in the child";
#endif
  cmsHPROFILE adobe = cmsOpenProfileFromFile((profiles + "AdobeRGB1998.icc").c_str(), "r");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM toSrgb = cmsCreateTransform(adobe, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  unsigned char meant[3] = {180, 100, 90};
  cmsDoTransform(toSrgb, meant, meant, 1);
  cmsDeleteTransform(toSrgb);
  cmsCloseProfile(srgb);
  cmsCloseProfile(adobe);

  InspectableImage image;
  image.setUseTexture(false);
  for (int load = 0; load < 5; load++) {
    SCOPED_TRACE("load " + std::to_string(load + 1));
    ASSERT_TRUE(image.loadImage(fixture("tiff/profile-beside-exif.tif"))) << ofDescribeDecode(ofLastDecode());
    EXPECT_EQ(ofLastDecode().colour, ofColourProfile::converted) << ofDescribeColours(ofLastDecode());
    EXPECT_NE(ofLastDecode().profileName.find("Adobe RGB"), std::string::npos) << ofLastDecode().profileName;
    const Rgb shown = pixelAt(image.bytes(), image.width, 5, 3);
    EXPECT_TRUE(shown.near({meant[0], meant[1], meant[2]}, 1)) << describe(shown);
  }
}

// The profile's bytes, as the child reads them, are the file's; and the loads above hold
// in a process whose allocator fills freed memory at once and keeps no cache of freed
// blocks a thread (which it would not fill): there a profile taken from the freed block
// is that filling, nothing like the file's, whatever the heap held there before.
TEST(ColourProfile, ATiffsProfileBesideItsExifIsReadFromTheFile) {
  const EmbeddedProfile taken = tiffEmbeddedProfile(fixture("tiff/profile-beside-exif.tif"));
  std::ifstream file(profiles + "AdobeRGB1998.icc", std::ios::binary);
  const std::string adobeBytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(taken.unreadable);
  EXPECT_TRUE(taken.bytes == adobeBytes) << taken.bytes.size() << " bytes taken of " << adobeBytes.size();

  ChildOptions options;
  options.environment = {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.perturb=165"};
  options.timeoutSeconds = 120;
  const ChildResult run =
      runChild({"/proc/self/exe", "--gtest_filter=ColourProfile.ATiffBesideItsExifLoadsInItsColours"}, options);
  EXPECT_TRUE(run.exited && run.exitStatus == 0) << run.output << run.errors;
}

// A HEIC whose colour description says sRGB (BT.709's primaries, sRGB's curve) is said of
// as a picture with sRGB's own profile is: its numbers taken as they are, and kept as
// stored when asked so, the one word every picture with a profile has then.
TEST(ColourProfile, AHeicDescribedAsSrgbIsSaidOfAsAnSrgbProfileIs) {
  InspectableImage image;
  image.setUseTexture(false);
  ASSERT_TRUE(image.loadImage(fixture("heif/colour-srgb.heic"))) << ofDescribeDecode(ofLastDecode());
  EXPECT_EQ(ofLastDecode().colour, ofColourProfile::none);
  const Rgb topLeft = pixelAt(image.bytes(), image.width, image.width / 4, image.height / 4);
  EXPECT_TRUE(topLeft.near({180, 100, 90}, 6)) << describe(topLeft);
  ASSERT_TRUE(image.loadImage(fixture("heif/colour-srgb.heic"), ofOrientation::upright, ofColours::asStored));
  EXPECT_EQ(ofLastDecode().colour, ofColourProfile::keptAsStored);
  ASSERT_TRUE(image.loadImage(fixture("colour/srgb.jpg"), ofOrientation::upright, ofColours::asStored));
  EXPECT_EQ(ofLastDecode().colour, ofColourProfile::keptAsStored);
}

// sRGB's numbers for Display P3's, worked out from the standards apart from any colour
// library: P3's curve (sRGB's) undone, P3 D65's linear light into sRGB's (the matrix of the
// two spaces' primaries, rounded to four places), sRGB's curve.
static Rgb displayP3InSrgb(double r, double g, double b) {
  const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const auto encoded = [](double v) {
    v = std::min(std::max(v, 0.0), 1.0);
    return (unsigned char)std::lround(255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055));
  };
  const double lr = linear(r), lg = linear(g), lb = linear(b);
  return Rgb{encoded(1.2249 * lr - 0.2247 * lg), encoded(-0.0420 * lr + 1.0419 * lg),
             encoded(-0.0197 * lr - 0.0786 * lg + 1.0979 * lb)};
}

// A JPEG XL's colour encoding is its picture's colours: Display P3 coded in its own
// colours is converted on the one colour road (and kept as stored when asked), and coded in
// XYB is given in sRGB by libjxl itself; an HDR picture in PQ or HLG is shown with
// reference white (203 cd/m²) as sRGB's white and light above it clipped, PQ's tenth of it
// as sRGB's 89 and HLG's 50% as 137; a grey picture shows its greys.
TEST(ColourProfile, JpegXlPicturesInTheirColourEncoding) {
  InspectableImage image;
  image.setUseTexture(false);
  const int w = 64, h = 32;
  const double p3[4][3] = {{0.8, 0.25, 0.25}, {0.25, 0.8, 0.25}, {0.25, 0.25, 0.8}, {0.8, 0.8, 0.25}};
  const auto quarter = [&](const Bytes& bytes, int q) {
    return pixelAt(bytes, w, q % 2 == 0 ? w / 4 : 3 * w / 4, q < 2 ? h / 4 : 3 * h / 4);
  };
  struct Coding {
    const char* file;
    int tolerance;
  };
  for (const Coding coding : {Coding{"jxl/display-p3.jxl", 2}, Coding{"jxl/display-p3-xyb.jxl", 8}}) {
    SCOPED_TRACE(coding.file);
    ASSERT_TRUE(image.loadImage(fixture(coding.file))) << ofDescribeDecode(ofLastDecode());
    for (int q = 0; q < 4; q++) {
      const Rgb meant = displayP3InSrgb(p3[q][0], p3[q][1], p3[q][2]), got = quarter(image.bytes(), q);
      EXPECT_TRUE(got.near(meant, coding.tolerance)) << describe(got) << ", expected " << describe(meant);
    }
  }
  ASSERT_TRUE(image.loadImage(fixture("jxl/display-p3.jxl"))) << ofDescribeDecode(ofLastDecode());
  EXPECT_EQ(ofLastDecode().colour, ofColourProfile::converted);
  EXPECT_EQ(ofLastDecode().profileName, "Display P3");
  ASSERT_TRUE(image.loadImage(fixture("jxl/display-p3.jxl"), ofOrientation::upright, ofColours::asStored));
  EXPECT_EQ(ofLastDecode().colour, ofColourProfile::keptAsStored);
  const Rgb stored = quarter(image.bytes(), 0);
  EXPECT_TRUE(stored.near({204, 64, 64}, 1)) << describe(stored);

  struct Grey {
    const char* file;
    unsigned char left, right;
  };
  for (const Grey grey : {Grey{"jxl/pq.jxl", 255, 89}, Grey{"jxl/hlg.jxl", 255, 137}}) {
    SCOPED_TRACE(grey.file);
    ASSERT_TRUE(image.loadImage(fixture(grey.file))) << ofDescribeDecode(ofLastDecode());
    const Rgb left = quarter(image.bytes(), 0), right = quarter(image.bytes(), 1);
    EXPECT_TRUE(left.near({grey.left, grey.left, grey.left}, 2)) << describe(left);
    EXPECT_TRUE(right.near({grey.right, grey.right, grey.right}, 2)) << describe(right);
  }

  ASSERT_TRUE(image.loadImage(fixture("jxl/grey.jxl"))) << ofDescribeDecode(ofLastDecode());
  ASSERT_EQ(image.bpp, 24);
  const unsigned char greys[4] = {40, 120, 200, 250};
  for (int q = 0; q < 4; q++) {
    const Rgb got = quarter(image.bytes(), q);
    EXPECT_TRUE(got.near({greys[q], greys[q], greys[q]}, 1)) << describe(got);
  }
}
