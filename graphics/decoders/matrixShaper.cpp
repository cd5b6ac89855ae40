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
  if (std::fabs(determinant) < 1e-9) return false;
  for (int row = 0; row < 3; row++)
    for (int column = 0; column < 3; column++) {
      // The cofactor of the transposed place, over the determinant.
      const int r0 = (column + 1) % 3, r1 = (column + 2) % 3, c0 = (row + 1) % 3, c1 = (row + 2) % 3;
      inverse[row][column] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / determinant;
    }
  return true;
}

// The matrix from the profile's linear red, green and blue into sRGB's, through the
// connection space; false where it cannot be read or an entry is beyond 4 (no profile
// of a real device's is, and the sums' fields are sized for it).
bool matrixIntoSrgb(cmsHPROFILE source, cmsHPROFILE srgb, double matrix[3][3]) {
  double from[3][3], to[3][3], toInverse[3][3];
  if (!colorantMatrix(source, from) || !colorantMatrix(srgb, to) || !invert(to, toInverse)) return false;
  for (int row = 0; row < 3; row++)
    for (int column = 0; column < 3; column++) {
      matrix[row][column] = 0;
      for (int k = 0; k < 3; k++) matrix[row][column] += toInverse[row][k] * from[k][column];
      if (std::fabs(matrix[row][column]) > 4) return false;
    }
  return true;
}

}  // namespace

std::unique_ptr<MatrixShaperTransform> MatrixShaperTransform::intoSrgb(cmsHPROFILE source) {
  if (source == nullptr || cmsGetColorSpace(source) != cmsSigRgbData || cmsGetPCS(source) != cmsSigXYZData ||
      !cmsIsMatrixShaper(source) || hasIntentTables(source))
    return nullptr;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  if (srgb == nullptr) return nullptr;
  const auto* srgbCurve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, cmsSigRedTRCTag));
  cmsToneCurve* encode = srgbCurve != nullptr ? cmsReverseToneCurve(srgbCurve) : nullptr;
  double matrix[3][3];
  std::unique_ptr<MatrixShaperTransform> transform;
  if (encode != nullptr && matrixIntoSrgb(source, srgb, matrix)) {
    transform.reset(new MatrixShaperTransform());
    if (!transform->fill(source, matrix, encode)) transform.reset();
  }
  if (encode != nullptr) cmsFreeToneCurve(encode);
  cmsCloseProfile(srgb);
  return transform;
}

bool MatrixShaperTransform::fill(cmsHPROFILE source, const double matrix[3][3], const cmsToneCurve* encode) {
  // Each output's share from each channel's numbers, and the least and greatest sum a
  // pixel can make of them.
  int64_t share[3][256][3];
  int64_t least[3] = {}, greatest[3] = {};
  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int channel = 0; channel < 3; channel++) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(source, curves[channel]));
    if (curve == nullptr) return false;
    for (int output = 0; output < 3; output++) {
      int64_t channelLeast = INT64_MAX, channelGreatest = INT64_MIN;
      for (int number = 0; number < 256; number++) {
        const double linear =
            std::clamp(double(cmsEvalToneCurveFloat(curve, cmsFloat32Number(number / 255.0))), 0.0, 2.0);
        share[channel][number][output] = std::llround(matrix[output][channel] * linear * one);
        channelLeast = std::min(channelLeast, share[channel][number][output]);
        channelGreatest = std::max(channelGreatest, share[channel][number][output]);
      }
      least[output] += channelLeast;
      greatest[output] += channelGreatest;
    }
  }
  // The bias lifts the least sum of every output to 0; the output table reaches the
  // greatest, its steps outside linear light's 0 to 1 giving 0 and 255.
  const int64_t bias = -std::min({least[0], least[1], least[2], int64_t(0)});
  const int64_t reach = bias + std::max({greatest[0], greatest[1], greatest[2], int64_t(one)});
  for (int channel = 0; channel < 3; channel++)
    for (int number = 0; number < 256; number++) {
      int64_t word = 0;
      for (int output = 0; output < 3; output++)
        word += (share[channel][number][output] + (channel == 0 ? bias : 0)) * (int64_t(1) << (fieldBits * output));
      shares_[channel][number] = uint64_t(word);
    }
  encoded_.resize(size_t(reach) + 1);
  for (int64_t step = 0; step <= reach; step++) {
    const double linear = double(std::clamp<int64_t>(step - bias, 0, one)) / one;
    const double encoded = cmsEvalToneCurveFloat(encode, cmsFloat32Number(linear));
    encoded_[size_t(step)] = uint8_t(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
  }
  return true;
}

void MatrixShaperTransform::convertRow(unsigned char* row, int w, int bytesPerPixel) const {
  if (bytesPerPixel == 4)
    convert<4>(row, row, w, 0);
  else
    convert<3>(row, row, w, 0);
}

void MatrixShaperTransform::convertBlueFirstRow(const unsigned char* from, unsigned char* to, int w,
                                                int bytesPerPixel) const {
  if (bytesPerPixel == 4)
    convert<4>(from, to, w, 2);
  else
    convert<3>(from, to, w, 2);
}

// The tables are taken into locals first: the rows' bytes may alias anything, and the
// compiler would otherwise read them again after every byte written. A sum's field is its
// step in the output table as it is: the clamp to linear light's range is in the table.
template <int bytesPerPixel>
void MatrixShaperTransform::convert(const unsigned char* from, unsigned char* to, int w, int redAt) const {
  const uint64_t *red = shares_[0], *green = shares_[1], *blue = shares_[2];
  const int blueAt = 2 - redAt;
  const uint8_t* encoded = encoded_.data();
  constexpr uint64_t field = (uint64_t(1) << fieldBits) - 1;
  const unsigned char* const end = from + size_t(w) * bytesPerPixel;
  for (; from < end; from += bytesPerPixel, to += bytesPerPixel) {
    const uint64_t sums = red[from[redAt]] + green[from[1]] + blue[from[blueAt]];
    if constexpr (bytesPerPixel == 4) to[3] = from[3];
    to[0] = encoded[sums & field];
    to[1] = encoded[(sums >> fieldBits) & field];
    to[2] = encoded[sums >> (2 * fieldBits)];
  }
}
