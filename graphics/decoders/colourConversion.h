// A picture's colours as its file means them, turned into sRGB's numbers in the child that
// decoded it: the ICC profile the decoder found in the file (JPEG, PNG, TIFF and WebP carry
// one; a HEIF's colour description is made into one as it is decoded) is read by Little
// CMS, and one transform, built once, is run on each row of pixels as it is made. A
// profile is bytes from outside: it is read only here, in the confined child.
#pragma once

#include "ofDecodeReport.h"

#include <FreeImage.h>

#include <cstddef>
#include <memory>
#include <string>

class MatrixShaperTransform;

// A profile larger than any real one (a camera's or a printer's is tens of kilobytes, a
// device link a few megabytes) is not read.
const size_t largestColourProfile = size_t(4) << 20;

// The profile a decoder found with its bitmap, copied out as it was decoded: conversions
// of the bitmap to other depths and sizes do not keep it.
struct EmbeddedProfile {
  std::string bytes;      // empty when there is none, or it is too large to read
  bool unreadable = false;  // there, but larger than largestColourProfile or not to be had whole
};

EmbeddedProfile embeddedProfileOf(FIBITMAP* bitmap);

// Whether a profile describes CMYK numbers, as a print-ready JPEG's does.
bool isCmykProfile(const EmbeddedProfile& profile);

// A CMYK bitmap (32 bits a pixel, cyan, magenta, yellow and black, as FreeImage's JPEG
// decoder gives them when asked for CMYK) turned into a 24-bit bitmap of sRGB's numbers
// through its profile, one row at a time; null when the profile cannot be used or there is
// no memory. name: the profile's own name for itself.
FIBITMAP* cmykToSrgb(FIBITMAP* cmyk, const EmbeddedProfile& profile, std::string& name);

class ColourConversion {
public:
  // Reads a profile for pixels that arrive as bitsPerPixel bytes (8: grey; 24, 32: red,
  // green, blue and alpha, as the pixel record keeps them). Converts nothing without a
  // profile, with sRGB's own, or with one that cannot be read or does not describe pixels
  // of that kind (which outcome() then says).
  ColourConversion(const EmbeddedProfile& profile, int bitsPerPixel);
  ~ColourConversion();
  ColourConversion(const ColourConversion&) = delete;
  ColourConversion& operator=(const ColourConversion&) = delete;

  // What became of the picture's colours, and the profile's own name for itself.
  ofColourProfile outcome() const { return outcome_; }
  const std::string& profileName() const { return name_; }

  // Turns a row of w pixels in place into sRGB's numbers; does nothing where nothing converts.
  void convertRow(unsigned char* row, int w) const;

  // Whether a row can be taken straight from the decoder's bitmap (blue first, 24 or 32
  // bits) into sRGB's numbers red first, in one pass (convertBlueFirstRow).
  bool convertsBlueFirstRows() const;
  void convertBlueFirstRow(const unsigned char* from, unsigned char* to, int w) const;

private:
  ofColourProfile outcome_ = ofColourProfile::none;
  std::string name_;
  int bytesPerPixel_ = 0;
  // What converts: a matrix-and-curves profile's tables, or else lcms2's transform.
  std::unique_ptr<MatrixShaperTransform> tables_;
  void* transform_ = nullptr;
};

// Primaries and the white point that pictures' colour descriptions name, CIE xy.
struct RgbPrimaries {
  double red[2], green[2], blue[2];
};
inline constexpr RgbPrimaries bt709Primaries = {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}};  // sRGB's
inline constexpr RgbPrimaries bt2020Primaries = {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}};
inline constexpr RgbPrimaries displayP3Primaries = {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
inline constexpr double d65White[2] = {0.3127, 0.3290};

// An ICC profile of red, green and blue primaries and a white point (CIE xy) with one
// transfer curve for all three, named as given, made by Little CMS: what a HEIF's colour
// description (nclx) or a JPEG XL's colour encoding says, as a profile. transfer: the H.273
// transfer characteristics (1, 6, 14, 15: BT.709's; 13: sRGB's; 4, 5, 17: gammas 2.2, 2.8
// and 2.6; 8: linear). Empty when the curve is none of these.
std::string iccProfileFromPrimaries(const double red[2], const double green[2], const double blue[2],
                                    const double white[2], int transfer, const char* name);

// The same with a plain power curve: the numbers, from 0 to 1, to the power gamma are the light.
std::string iccProfileWithGamma(const double red[2], const double green[2], const double blue[2],
                                const double white[2], double gamma, const char* name);
