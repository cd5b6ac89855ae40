// Writes a Display P3 ICC profile (P3's primaries, D65, sRGB's curve), as phones embed in
// their photos, to the file given: no such profile comes in a Debian package.
//   make_p3_profile OUT.icc

#include <lcms2.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const cmsCIExyY d65 = {0.3127, 0.3290, 1};
  const cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &p3, curves);
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "Display P3");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  const bool saved = cmsSaveProfileToFile(profile, argv[1]);
  cmsMLUfree(description);
  cmsFreeToneCurve(curve);
  cmsCloseProfile(profile);
  if (!saved) fprintf(stderr, "cannot write %s\n", argv[1]);
  return saved ? 0 : 1;
}
