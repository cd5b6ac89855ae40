// The common case of colour conversion done by tables: a profile of three tone curves and
// a matrix (every phone's Display P3, a camera's Adobe RGB, HEIF's colour descriptions)
// turned into sRGB as browsers' colour engines do it, its curves as input tables, one 3x3
// matrix in fixed point and sRGB's curve as an output table, some eight times faster than
// Little CMS's general transform. Little CMS stays the one reader of profiles: the curves
// and the matrix are its own reading of the profile, and every other profile goes through
// its transform.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <memory>
#include <vector>

class MatrixShaperTransform {
public:
  // The tables for a profile Little CMS has read, into sRGB (Little CMS's own); null where
  // the profile is not RGB made of curves and a matrix alone: a profile with tables for
  // its intents (which Little CMS would use instead), or whose curves or matrix cannot be
  // read.
  static std::unique_ptr<MatrixShaperTransform> intoSrgb(cmsHPROFILE source);

  // Turns a row of w pixels of bytesPerPixel (3: red, green, blue; 4: and alpha, which is
  // kept) into sRGB's numbers, in place.
  void convertRow(unsigned char* row, int w, int bytesPerPixel) const;

  // The same from a row whose pixels keep blue first (as FreeImage's bitmaps do on this
  // machine) into another, red first: the copy, the exchange of red and blue and the
  // conversion in one pass. The rows do not overlap.
  void convertBlueFirstRow(const unsigned char* from, unsigned char* to, int w, int bytesPerPixel) const;

private:
  MatrixShaperTransform() = default;

  // The tables for the profile's curves, the matrix into sRGB's linear light and sRGB's
  // curve; false where a curve cannot be read.
  bool fill(cmsHPROFILE source, const double matrix[3][3], const cmsToneCurve* encode);

  // Each pixel from `from`, its red at redAt and blue at 2 - redAt, into `to`, red first.
  template <int bytesPerPixel>
  void convert(const unsigned char* from, unsigned char* to, int w, int redAt) const;

  // Linear light in fixed point, 1 as 2^14, as Little CMS's own 8-bit matrix-shaper path has it.
  static constexpr int fractionBits = 14;
  static constexpr int32_t one = 1 << fractionBits;
  // For each channel and number, its share of sRGB's linear red, green and blue (the curve
  // and the matrix at once), three fields of 21 bits in one word, so that a pixel's three
  // sums are two additions. The first channel's words carry a bias in each field, the
  // least sum any pixel can make turned positive, which keeps every sum's field at 0 or
  // more: the matrix's entries are at most 4 and linear light at most 2, so a sum is within
  // 3 x 4 x 2 x 2^14 of 0, and a field, bias and all, below 2^21.
  static constexpr int fieldBits = 21;
  uint64_t shares_[3][256];
  // sRGB's number for each step of a sum, bias and all, from the least any pixel can make
  // to the greatest: 2^14 steps and a few thousand more for a wide gamut's colours outside
  // sRGB's, which the table clamps.
  std::vector<uint8_t> encoded_;
};
