#include "colourConversion.h"

#include "matrixShaper.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>

// Little CMS says what it cannot read through a handler of the process's; the child says
// it in its report instead.
static void ignoreLcmsError(cmsContext, cmsUInt32Number, const char*) {}

EmbeddedProfile embeddedProfileOf(FIBITMAP* bitmap) {
  EmbeddedProfile profile;
  const FIICCPROFILE* icc = FreeImage_GetICCProfile(bitmap);
  if (icc == nullptr || icc->data == nullptr || icc->size == 0) return profile;
  if (icc->size > largestColourProfile) {
    profile.unreadable = true;
    return profile;
  }
  profile.bytes.assign(static_cast<const char*>(icc->data), icc->size);
  return profile;
}

// The size a profile's header says it has (its first four bytes), which is the profile's
// length: bytes after it (a HEIF box pads its profile) are not the profile's. 0 where the
// bytes hold less than that, or less than a profile's header: cut short or made wrong.
static size_t profileLength(const std::string& profile) {
  if (profile.size() < 128) return 0;
  const unsigned char* head = reinterpret_cast<const unsigned char*>(profile.data());
  const size_t declared = size_t(head[0]) << 24 | size_t(head[1]) << 16 | size_t(head[2]) << 8 | size_t(head[3]);
  return declared >= 128 && declared <= profile.size() ? declared : 0;
}

bool isCmykProfile(const EmbeddedProfile& profile) {
  // The data colour space, in the header's fifth word.
  return profile.bytes.size() >= 128 && profile.bytes.compare(16, 4, "CMYK") == 0;
}

// sRGB's transfer curve: linear near black, then a 2.4 power.
static cmsToneCurve* srgbCurve() {
  const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

// What the pixels are turned into: sRGB, or for grey pixels grey on sRGB's curve.
static cmsHPROFILE srgbFor(int bitsPerPixel) {
  if (bitsPerPixel != 8) return cmsCreate_sRGBProfile();
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  cmsToneCurve* curve = srgbCurve();
  cmsHPROFILE grey = curve != nullptr ? cmsCreateGrayProfile(&d65, curve) : nullptr;
  if (curve != nullptr) cmsFreeToneCurve(curve);
  return grey;
}

// The profile's own name for itself, as plain printable text.
static std::string descriptionOf(cmsHPROFILE profile) {
  char text[64] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
  std::string name;
  for (const char* c = text; *c != '\0'; c++) name += *c >= 32 && *c < 127 ? *c : '?';
  return name;
}

// Whether two profiles put red, green and blue at the same places.
static bool sameColorants(cmsHPROFILE a, cmsHPROFILE b) {
  for (cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
    const auto* x = static_cast<const cmsCIEXYZ*>(cmsReadTag(a, tag));
    const auto* y = static_cast<const cmsCIEXYZ*>(cmsReadTag(b, tag));
    if (x == nullptr || y == nullptr) return false;
    if (std::fabs(x->X - y->X) > 0.002 || std::fabs(x->Y - y->Y) > 0.002 || std::fabs(x->Z - y->Z) > 0.002)
      return false;
  }
  return true;
}

// Whether a profile's three curves give every number within a level of what sRGB's curve gives.
static bool sameCurves(cmsHPROFILE profile, cmsHPROFILE srgb) {
  const auto* srgbCurve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, cmsSigRedTRCTag));
  cmsToneCurve* encode = srgbCurve != nullptr ? cmsReverseToneCurve(srgbCurve) : nullptr;
  bool same = encode != nullptr;
  for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, tag));
    same = same && curve != nullptr;
    for (int number = 0; same && number < 256; number++) {
      const cmsFloat32Number linear = cmsEvalToneCurveFloat(curve, cmsFloat32Number(number / 255.0));
      same = std::fabs(double(cmsEvalToneCurveFloat(encode, linear)) * 255 - number) <= 1;
    }
  }
  if (encode != nullptr) cmsFreeToneCurve(encode);
  return same;
}

// sRGB's own profile, as cameras and editors embed it: converting by it changes nothing
// but costs a pass, so it is left alone. It is known by what it does, its colorants and
// its curves, whatever its name: a profile named sRGB with a curve of gamma 2.2, as some
// cameras embed, shows its shadows up to nine levels darker than they are meant, and is
// converted.
static bool isSrgb(cmsHPROFILE profile) {
  if (!cmsIsMatrixShaper(profile)) return false;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const bool same = srgb != nullptr && sameColorants(profile, srgb) && sameCurves(profile, srgb);
  if (srgb != nullptr) cmsCloseProfile(srgb);
  return same;
}

ColourConversion::ColourConversion(const EmbeddedProfile& profile, int bitsPerPixel) : bytesPerPixel_(bitsPerPixel / 8) {
  if (profile.unreadable) {
    outcome_ = ofColourProfile::unreadable;
    return;
  }
  if (profile.bytes.empty()) return;
  cmsSetLogErrorHandler(ignoreLcmsError);
  outcome_ = ofColourProfile::unreadable;
  const size_t length = profileLength(profile.bytes);
  if (length == 0) return;
  cmsHPROFILE source = cmsOpenProfileFromMem(profile.bytes.data(), cmsUInt32Number(length));
  if (source == nullptr) return;
  name_ = descriptionOf(source);
  const bool grey = bitsPerPixel == 8;
  const cmsColorSpaceSignature space = cmsGetColorSpace(source);
  const cmsProfileClassSignature kind = cmsGetDeviceClass(source);
  const bool describesThesePixels = space == (grey ? cmsSigGrayData : cmsSigRgbData) &&
                                    kind != cmsSigLinkClass && kind != cmsSigAbstractClass &&
                                    kind != cmsSigNamedColorClass;
  if (describesThesePixels && !grey && isSrgb(source)) {
    outcome_ = ofColourProfile::none;
  } else if (space == cmsSigCmykData && !grey) {
    // A CMYK picture the decoder already made RGB by its own rule, as it always has.
    outcome_ = ofColourProfile::none;
  } else if (describesThesePixels && !grey && (tables_ = MatrixShaperTransform::intoSrgb(source)) != nullptr) {
    // Curves and a matrix: every intent is that matrix, which tables run at the decode's pace.
    outcome_ = ofColourProfile::converted;
  } else if (describesThesePixels) {
    cmsHPROFILE target = srgbFor(bitsPerPixel);
    // Perceptual, as photos are shown; relative colorimetric where the profile has no
    // perceptual table.
    const cmsUInt32Number intent = cmsIsIntentSupported(source, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)
                                       ? INTENT_PERCEPTUAL
                                       : INTENT_RELATIVE_COLORIMETRIC;
    const cmsUInt32Number format = grey ? TYPE_GRAY_8 : bitsPerPixel == 32 ? TYPE_RGBA_8 : TYPE_RGB_8;
    if (target != nullptr)
      transform_ = cmsCreateTransform(source, format, target, format, intent, bitsPerPixel == 32 ? cmsFLAGS_COPY_ALPHA : 0);
    if (target != nullptr) cmsCloseProfile(target);
    if (transform_ != nullptr) outcome_ = ofColourProfile::converted;
  }
  cmsCloseProfile(source);
}

ColourConversion::~ColourConversion() {
  if (transform_ != nullptr) cmsDeleteTransform(transform_);
}

bool ColourConversion::convertsBlueFirstRows() const {
  return tables_ != nullptr;
}

void ColourConversion::convertBlueFirstRow(const unsigned char* from, unsigned char* to, int w) const {
  tables_->convertBlueFirstRow(from, to, w, bytesPerPixel_);
}

void ColourConversion::convertRow(unsigned char* row, int w) const {
  if (tables_ != nullptr)
    tables_->convertRow(row, w, bytesPerPixel_);
  else if (transform_ != nullptr)
    cmsDoTransform(transform_, row, row, cmsUInt32Number(w));
}

FIBITMAP* cmykToSrgb(FIBITMAP* cmyk, const EmbeddedProfile& profile, std::string& name) {
  const size_t length = profileLength(profile.bytes);
  if (FreeImage_GetBPP(cmyk) != 32 || length == 0) return nullptr;
  cmsSetLogErrorHandler(ignoreLcmsError);
  cmsHPROFILE source = cmsOpenProfileFromMem(profile.bytes.data(), cmsUInt32Number(length));
  if (source == nullptr) return nullptr;
  name = descriptionOf(source);
  cmsHPROFILE srgb = cmsGetColorSpace(source) == cmsSigCmykData ? cmsCreate_sRGBProfile() : nullptr;
  const cmsUInt32Number intent = cmsIsIntentSupported(source, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)
                                     ? INTENT_PERCEPTUAL
                                     : INTENT_RELATIVE_COLORIMETRIC;
  // Into FreeImage's own order of bytes in a 24-bit bitmap.
  const cmsUInt32Number into = FI_RGBA_RED == 2 ? TYPE_BGR_8 : TYPE_RGB_8;
  cmsHTRANSFORM transform =
      srgb != nullptr ? cmsCreateTransform(source, TYPE_CMYK_8, srgb, into, intent, 0) : nullptr;
  if (srgb != nullptr) cmsCloseProfile(srgb);
  cmsCloseProfile(source);
  if (transform == nullptr) return nullptr;
  const unsigned w = FreeImage_GetWidth(cmyk), h = FreeImage_GetHeight(cmyk);
  FIBITMAP* rgb = FreeImage_Allocate(int(w), int(h), 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
  for (unsigned y = 0; rgb != nullptr && y < h; y++)
    cmsDoTransform(transform, FreeImage_GetScanLine(cmyk, int(y)), FreeImage_GetScanLine(rgb, int(y)), w);
  cmsDeleteTransform(transform);
  return rgb;
}

// A profile of these primaries and white with one curve for all three channels, as its
// bytes; the curve is freed.
static std::string rgbProfileBytes(const double red[2], const double green[2], const double blue[2],
                                   const double white[2], cmsToneCurve* curve, const char* name) {
  if (curve == nullptr) return "";
  const cmsCIExyY whitePoint = {white[0], white[1], 1};
  const cmsCIExyYTRIPLE primaries = {{red[0], red[1], 1}, {green[0], green[1], 1}, {blue[0], blue[1], 1}};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&whitePoint, &primaries, curves);
  cmsFreeToneCurve(curve);
  if (profile == nullptr) return "";
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  if (description != nullptr) {
    cmsMLUsetASCII(description, "en", "US", name);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
  }
  std::string bytes;
  cmsUInt32Number size = 0;
  if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, &bytes[0], &size)) bytes.clear();
  }
  cmsCloseProfile(profile);
  return bytes;
}

std::string iccProfileFromPrimaries(const double red[2], const double green[2], const double blue[2],
                                    const double white[2], int transfer, const char* name) {
  cmsToneCurve* curve = nullptr;
  if (transfer == 13) {
    curve = srgbCurve();
  } else if (transfer == 1 || transfer == 6 || transfer == 14 || transfer == 15) {
    // BT.709's camera curve, undone: linear near black, then a power of 1/0.45.
    const cmsFloat64Number parameters[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
    curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
  } else if (transfer == 4 || transfer == 5 || transfer == 8 || transfer == 17) {
    curve = cmsBuildGamma(nullptr, transfer == 4 ? 2.2 : transfer == 5 ? 2.8 : transfer == 17 ? 2.6 : 1.0);
  }
  return rgbProfileBytes(red, green, blue, white, curve, name);
}

std::string iccProfileWithGamma(const double red[2], const double green[2], const double blue[2],
                                const double white[2], double gamma, const char* name) {
  return rgbProfileBytes(red, green, blue, white, gamma > 0 ? cmsBuildGamma(nullptr, gamma) : nullptr, name);
}
