// The common case of colour conversion done by tables: a profile of three tone curves and
// a matrix (every phone's Display P3, a camera's Adobe RGB, HEIF's colour descriptions)
// turned into sRGB as browsers' colour engines do it, its curves as input tables, one 3x3
// matrix in fixed point and sRGB's curve as an output table, some ten times faster than
// Little CMS's general transform. Little CMS stays the one reader of profiles: the curves
// and the matrix are its own reading of the profile, and every other profile goes through
// its transform.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <memory>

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

  // Each pixel from `from`, its red at redAt and blue at 2 - redAt, into `to`, red first.
  void convert(const unsigned char* from, unsigned char* to, int w, int bytesPerPixel, int redAt) const;

  // Linear light in fixed point, 1 as 2^14, as Little CMS's own 8-bit matrix-shaper path has it.
  static constexpr int fractionBits = 14;
  static constexpr int32_t one = 1 << fractionBits;
  // For each channel and number, its share of sRGB's linear red, green and blue (the curve
  // and the matrix at once), three fields of 21 bits in one word, so that a pixel's three
  // sums are two additions. The first channel's words carry a bias of 2^19 in each field,
  // which keeps every sum's field positive: the matrix's entries are at most 4 and linear
  // light at most 2, so a sum is within 3 x 4 x 2 x 2^14 of it.
  static constexpr int fieldBits = 21;
  static constexpr int64_t bias = int64_t(1) << 19;
  uint64_t shares_[3][256];
  uint8_t encoded_[one + 1];    // sRGB's number for each step of linear light
};
