// Pictures whose numbers are meant in other colours than sRGB's: an embedded ICC profile
// (JPEG, PNG, TIFF, WebP, a CMYK JPEG's; a HEIF's own, or its colour description) is turned into sRGB in the
// confined child, as ImageMagick converts the same file; sRGB's own profile and none cost
// nothing; a profile that cannot be used leaves the numbers as stored and says so; and a
// load can ask for the numbers as stored.

#include "inspectable_image.h"
#include "ofImage.h"
#include "picture_files.h"
#include "x_screen.h"

#include <gtest/gtest.h>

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
