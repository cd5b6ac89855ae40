/*
 * Folds a profile's curves and matrix into lookup tables once, so that converting a pixel takes
 * three lookups, two additions and three more lookups. The factory chains the source's colorants
 * with the inverse of sRGB's, then multiplies each channel's curve into that matrix to fill the
 * input table, and samples sRGB's reversed curve for the output table. Both public row methods run
 * through one loop that only reads these tables. A finished object needs neither profile again,
 * and a null result means the tables could not be built.
 */
#include "matrixShaper.h"

#include <algorithm>
#include <cmath>

namespace {

// The tags through which a profile gives Little CMS tables for its intents: where one is
// there, Little CMS converts by it rather than by the curves and the matrix.
bool hasIntentTables(cmsHPROFILE profile) {
  for (cmsTagSignature tag : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigDToB0Tag, cmsSigDToB1Tag,
                              cmsSigDToB2Tag})
    if (cmsIsTag(profile, tag)) return true;
  return false;
}

// A profile's colorants as a matrix from its linear red, green and blue into the
// connection space's XYZ (D50, as Little CMS reads them); false where one is missing.
bool colorantMatrix(cmsHPROFILE profile, double m[3][3]) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int column = 0; column < 3; column++) {
    // The colorant belongs to the profile, so it is not freed here. Each one fills a column, since
    // it is the XYZ that one full channel contributes.
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[column]));
    if (xyz == nullptr) return false;
    m[0][column] = xyz->X, m[1][column] = xyz->Y, m[2][column] = xyz->Z;
  }
  return true;
}

bool invert(const double m[3][3], double inverse[3][3]) {
  const double determinant = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                             m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  // Colorants lying nearly in one plane have no usable inverse.
  if (std::fabs(determinant) < 1e-9) return false;
  for (int row = 0; row < 3; row++)
    for (int column = 0; column < 3; column++) {
      // The cofactor of the transposed place, over the determinant.
      const int r0 = (column + 1) % 3, r1 = (column + 2) % 3, c0 = (row + 1) % 3, c1 = (row + 2) % 3;
      // The wrapped indices carry the cofactor's sign, so no separate minus is needed: row 0,
      // column 1 gives m[2][1] * m[0][2] - m[2][2] * m[0][1].
      inverse[row][column] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / determinant;
    }
  return true;
}

}  // namespace

std::unique_ptr<MatrixShaperTransform> MatrixShaperTransform::intoSrgb(cmsHPROFILE source) {
  // These checks look only at what the profile declares; its tags may still fail to read, so each
  // read below is checked again.
  if (source == nullptr || cmsGetColorSpace(source) != cmsSigRgbData || cmsGetPCS(source) != cmsSigXYZData ||
      !cmsIsMatrixShaper(source) || hasIntentTables(source))
    return nullptr;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  if (srgb == nullptr) return nullptr;
  double from[3][3], to[3][3], toInverse[3][3];
  const auto* srgbCurve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, cmsSigRedTRCTag));
  // sRGB's three channels share one curve, so red's serves for all. The reversed curve is a new
  // one, owned here.
  cmsToneCurve* encode = srgbCurve != nullptr ? cmsReverseToneCurve(srgbCurve) : nullptr;
  const bool read = colorantMatrix(source, from) && colorantMatrix(srgb, to) && invert(to, toInverse) && encode != nullptr;
  double matrix[3][3] = {};
  bool small = read;
  for (int row = 0; small && row < 3; row++)
    for (int column = 0; column < 3; column++) {
      for (int k = 0; k < 3; k++) matrix[row][column] += toInverse[row][k] * from[k][column];
      // An entry beyond 4, or one that is not a number, gives up the transform, because the
      // fields' bias is sized for this bound.
      small = small && std::fabs(matrix[row][column]) <= 4;
    }
  std::unique_ptr<MatrixShaperTransform> transform;
  if (small) {
    transform.reset(new MatrixShaperTransform());
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int channel = 0; channel < 3 && transform; channel++) {
      const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(source, curves[channel]));
      if (curve == nullptr) {
        transform.reset();
        break;
      }
      for (int number = 0; number < 256; number++) {
        const double linear =
            std::clamp(double(cmsEvalToneCurveFloat(curve, cmsFloat32Number(number / 255.0))), 0.0, 2.0);
        int64_t word = 0;
        for (int output = 0; output < 3; output++) {
          const int64_t share = std::llround(matrix[output][channel] * linear * one) + (channel == 0 ? bias : 0);
          // Multiplied rather than shifted because a share may be negative and then borrows from
          // the field above. The borrow is undone once the three channels are added: the sums stay
          // between 131072 and 917504, inside 21 bits.
          word += share * (int64_t(1) << (fieldBits * output));
        }
        transform->shares_[channel][number] = uint64_t(word);
      }
    }
    // Runs to one inclusive, so full light has its own entry: step 16384 encodes to 255.
    for (int step = 0; transform && step <= one; step++) {
      const double encoded = cmsEvalToneCurveFloat(encode, cmsFloat32Number(double(step) / one));
      transform->encoded_[step] = uint8_t(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
    }
  }
  // Reached with or without a transform; the source profile stays open for its caller.
  if (encode != nullptr) cmsFreeToneCurve(encode);
  cmsCloseProfile(srgb);
  return transform;
}

void MatrixShaperTransform::convertRow(unsigned char* row, int w, int bytesPerPixel) const {
  convert(row, row, w, bytesPerPixel, 0);
}

void MatrixShaperTransform::convertBlueFirstRow(const unsigned char* from, unsigned char* to, int w,
                                                int bytesPerPixel) const {
  convert(from, to, w, bytesPerPixel, 2);
}

// The tables are taken into locals first: the rows' bytes may alias anything, and the
// compiler would otherwise read them again after every byte written.
void MatrixShaperTransform::convert(const unsigned char* from, unsigned char* to, int w, int bytesPerPixel,
                                    int redAt) const {
  const uint64_t *red = shares_[0], *green = shares_[1], *blue = shares_[2];
  const int blueAt = 2 - redAt;
  const uint8_t* encoded = encoded_;
  const auto encode = [encoded](uint64_t sums, int field) {
    // Light outside sRGB's range falls below 0 or above one and is clipped to the table's ends. A
    // field of 540672, less the bias of 524288, is 16384: full light.
    const int32_t linear = int32_t((sums >> (fieldBits * field)) & ((uint64_t(1) << fieldBits) - 1)) - int32_t(bias);
    return encoded[std::clamp(linear, 0, one)];
  };
  const unsigned char* const end = from + size_t(w) * size_t(bytesPerPixel);
  for (; from < end; from += bytesPerPixel, to += bytesPerPixel) {
    const uint64_t sums = red[from[redAt]] + green[from[1]] + blue[from[blueAt]];
    const uint8_t alpha = bytesPerPixel == 4 ? from[3] : 0;
    // All three inputs are already in sums, so writing over the same pixel in place loses nothing.
    to[0] = encode(sums, 0), to[1] = encode(sums, 1), to[2] = encode(sums, 2);
    if (bytesPerPixel == 4) to[3] = alpha;
  }
}
