#include "pictureDecoding.h"

#include "headers/heif.h"
#include "colourConversion.h"
#include "decoderFormats.h"
#include "ofPictureHeader.h"
#include "orientation.h"
#include "pngProfile.h"
#include "tiffProfile.h"
#include "ofPixels.h"
#include "footprint/pictureFootprint.h"
#include "footprint/textureFit.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

// Owns a decoded bitmap for the length of one load.
class FreeImageBitmap {
public:
  explicit FreeImageBitmap(FIBITMAP* bitmap) : bitmap_(bitmap) {}
  ~FreeImageBitmap() {
    if (bitmap_ != nullptr) FreeImage_Unload(bitmap_);
  }
  FreeImageBitmap(const FreeImageBitmap&) = delete;
  FreeImageBitmap& operator=(const FreeImageBitmap&) = delete;

  FIBITMAP* get() const { return bitmap_; }
  // Takes a converted bitmap in place of the current one, which is released at once.
  void replace(FIBITMAP* converted) {
    if (bitmap_ != nullptr) FreeImage_Unload(bitmap_);
    bitmap_ = converted;
  }

private:
  FIBITMAP* bitmap_;
};

// A float picture reduced to 8-bit grey: samples are read on the usual 0..1 scale and clamped.
static FIBITMAP* floatToGrey(FIBITMAP* source) {
  const unsigned w = FreeImage_GetWidth(source), h = FreeImage_GetHeight(source);
  FIBITMAP* grey = FreeImage_Allocate(int(w), int(h), 8);
  if (grey == nullptr) return nullptr;
  RGBQUAD* palette = FreeImage_GetPalette(grey);
  for (int i = 0; i < 256; i++) palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
  for (unsigned y = 0; y < h; y++) {
    const float* in = reinterpret_cast<const float*>(FreeImage_GetScanLine(source, int(y)));
    BYTE* out = FreeImage_GetScanLine(grey, int(y));
    for (unsigned x = 0; x < w; x++) {
      const float v = in[x] != in[x] ? 0.0f : std::min(1.0f, std::max(0.0f, in[x]));  // NaN reads as black
      out[x] = BYTE(v * 255.0f + 0.5f);
    }
  }
  return grey;
}

// Converts a decoded bitmap as its plan says; the bitmap itself when no conversion is
// needed, null when there is none or it fails.
static FIBITMAP* toBytePixels(FIBITMAP* bitmap) {
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
  const BytePixelPlan plan = bytePixelPlan(type, FreeImage_GetBPP(bitmap), FreeImage_GetColorType(bitmap));
  if (!plan.possible) return nullptr;
  if (!plan.converts) return bitmap;
  if (type == FIT_UINT16) return FreeImage_ConvertTo8Bits(bitmap);
  if (type == FIT_FLOAT) return floatToGrey(bitmap);
  return FreeImage_ConvertTo24Bits(bitmap);
}

// Copies a bitmap's pixels (8, 24 or 32 bits) into out as they are shown under the
// orientation: rows of the shown width, top row first (FreeImage keeps them bottom first).
// Each stored row lands on a line of the shown picture: a row, or a column where the
// orientation turns the picture on its side, walked forwards or backwards.
static void copyTurned(FIBITMAP* bitmap, unsigned orientation, unsigned char* out) {
  const ptrdiff_t w = ptrdiff_t(FreeImage_GetWidth(bitmap)), h = ptrdiff_t(FreeImage_GetHeight(bitmap));
  const size_t bytesPerPixel = FreeImage_GetBPP(bitmap) / 8;
  for (ptrdiff_t y = 0; y < h; y++) {
    // Where the stored row's first pixel goes, and the step to its next, in pixels.
    ptrdiff_t first = 0, step = 0;
    switch (orientation) {
      case 2: first = y * w + w - 1, step = -1; break;
      case 3: first = (h - 1 - y) * w + w - 1, step = -1; break;
      case 4: first = (h - 1 - y) * w, step = 1; break;
      case 5: first = y, step = h; break;
      case 6: first = h - 1 - y, step = h; break;
      case 7: first = (w - 1) * h + h - 1 - y, step = -h; break;
      case 8: first = (w - 1) * h + y, step = -h; break;
      default: first = y * w, step = 1; break;
    }
    const BYTE* from = FreeImage_GetScanLine(bitmap, int(h - 1 - y));
    unsigned char* to = out + first * ptrdiff_t(bytesPerPixel);
    const ptrdiff_t stride = step * ptrdiff_t(bytesPerPixel);
    for (ptrdiff_t x = 0; x < w; x++, from += bytesPerPixel, to += stride) memcpy(to, from, bytesPerPixel);
  }
}

// A row of pixels as FreeImage keeps them made as the pixel record keeps them: red before
// blue, and a falling grey ramp (minimum is white) turned the right way round.
static void toShownBytes(unsigned char* row, int w, int bitsPerPixel, bool invertedGrey) {
  if (bitsPerPixel == 8) {
    if (invertedGrey)
      for (int x = 0; x < w; x++) row[x] = 255 - row[x];
    return;
  }
  // The row seen as a pixel record of one row, owned by the outlet.
  ofPixels line;
  line.pixels = row;
  line.width = w;
  line.height = 1;
  line.bitsPerPixel = bitsPerPixel;
  ofSwapRgb(line);
}

// Copies an upright bitmap's rows into out top row first (FreeImage keeps them bottom
// first), each made as shown, its colours as meant, while it is in the cache, and sends
// each stretch of a megabyte of rows as it is done: the parent takes it in while the next
// is made. False when the channel failed.
static bool copyUpright(FIBITMAP* bitmap, bool invertedGrey, const ColourConversion& colours, unsigned char* out,
                        ChildOutlet& outlet) {
  const int w = int(FreeImage_GetWidth(bitmap)), h = int(FreeImage_GetHeight(bitmap));
  const int bitsPerPixel = int(FreeImage_GetBPP(bitmap));
  const size_t rowBytes = size_t(w) * size_t(bitsPerPixel / 8);
  const size_t rowsASend = std::max<size_t>(1, (size_t(1) << 20) / rowBytes);
  // A profile converted by tables takes each row from the bitmap in one pass.
  const bool onePass = bitsPerPixel != 8 && FI_RGBA_RED == 2 && colours.convertsBlueFirstRows();
  for (int y = 0; y < h; y++) {
    unsigned char* row = out + size_t(y) * rowBytes;
    const BYTE* stored = FreeImage_GetScanLine(bitmap, h - 1 - y);
    if (onePass) {
      colours.convertBlueFirstRow(stored, row, w);
    } else {
      memcpy(row, stored, rowBytes);
      toShownBytes(row, w, bitsPerPixel, invertedGrey);
      colours.convertRow(row, w);
    }
    if ((size_t(y) + 1) % rowsASend == 0 && !outlet.sendSoFar((size_t(y) + 1) * rowBytes)) return false;
  }
  return true;
}

// What the child says of the picture's colours: what the conversion made of them, or,
// where the numbers were asked for as stored, whether there was a profile to keep them from.
static ColourNote noteOf(const ColourConversion& colours, bool convertColours, const EmbeddedProfile& profile) {
  ColourNote note;
  const bool hadProfile = !profile.bytes.empty() || profile.unreadable;
  const ofColourProfile outcome = convertColours ? colours.outcome()
                                  : hadProfile   ? ofColourProfile::keptAsStored
                                                 : ofColourProfile::none;
  note.outcome = int32_t(outcome);
  snprintf(note.profileName, sizeof note.profileName, "%s", colours.profileName().c_str());
  return note;
}

// The picture's shape as its file stores it: a JPEG decoded reduced has its file's size.
static ofPictureHeader storedShapeOf(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const ofTextureLimit* textures) {
  ofPictureHeader shape = ofPictureHeaderOf(bitmap);
  if (format == FIF_JPEG) jpegStoredSize(bitmap, textures, shape.width, shape.height);
  return shape;
}

// Scales a bitmap to w by h by averaging the pixels each new pixel covers (a box filter,
// shrinking); false when there was no memory for it.
static bool scaleTo(FreeImageBitmap& bitmap, unsigned w, unsigned h) {
  if (FreeImage_GetWidth(bitmap.get()) == w && FreeImage_GetHeight(bitmap.get()) == h) return true;
  FIBITMAP* scaled = FreeImage_Rescale(bitmap.get(), int(w), int(h), FILTER_BOX);
  if (scaled == nullptr) return false;
  bitmap.replace(scaled);
  return true;
}

// The profile of a picture decoded from the file at path: a PNG's and a TIFF's read from
// the file (FreeImage hands over none for a PNG, and a TIFF's only as a copy it may make of
// memory libtiff has freed), the others' as the decoder hands it over.
static EmbeddedProfile profileOf(FREE_IMAGE_FORMAT format, const std::string& path, FIBITMAP* bitmap) {
  if (format == FIF_PNG) return pngEmbeddedProfile(path);
  if (format == FIF_TIFF) return tiffEmbeddedProfile(path);
  return embeddedProfileOf(bitmap);
}

ofDecodeEnd decodePictureInto(const std::string& path, FREE_IMAGE_FORMAT format, const ofTextureLimit* textures,
                              bool upright, ChildOutlet& outlet, bool convertColours) {
  // A decoder that finds no memory for its bitmap gives none, and leaves errno saying so.
  errno = 0;
  int flags = !upright && isOurFormat(format) ? LOAD_AS_STORED : 0;
  // libjpeg reduces a picture larger than the textures as it decodes, so the child never
  // holds it whole.
  if (format == FIF_JPEG) flags |= jpegReductionFlags(textures);
  FreeImageBitmap bitmap(FreeImage_Load(format, path.c_str(), flags));
  if (bitmap.get() == nullptr) return errno == ENOMEM ? ofDecodeEnd::outOfMemory : ofDecodeEnd::refused;
  EmbeddedProfile profile = profileOf(format, path, bitmap.get());
  // A print-ready JPEG's CMYK turned into RGB through its own profile, not the decoder's
  // plain rule: decoded again as its inks, the RGB bitmap given up first; where the profile
  // cannot be used, the plain rule's RGB decoded once more.
  ColourNote cmykNote;
  const bool cmyk = convertColours && format == FIF_JPEG && isCmykProfile(profile);
  if (cmyk) {
    bitmap.replace(nullptr);
    std::string name;
    {
      FreeImageBitmap inks(FreeImage_Load(format, path.c_str(), flags | JPEG_CMYK));
      FIBITMAP* converted = inks.get() != nullptr && FreeImage_GetColorType(inks.get()) == FIC_CMYK
                                ? cmykToSrgb(inks.get(), profile, name)
                                : nullptr;
      if (converted != nullptr) FreeImage_CloneMetadata(converted, inks.get());
      bitmap.replace(converted);
    }
    cmykNote.outcome = int32_t(bitmap.get() != nullptr ? ofColourProfile::converted : ofColourProfile::unreadable);
    snprintf(cmykNote.profileName, sizeof cmykNote.profileName, "%s", name.c_str());
    if (bitmap.get() == nullptr) bitmap.replace(FreeImage_Load(format, path.c_str(), flags));
    if (bitmap.get() == nullptr) return errno == ENOMEM ? ofDecodeEnd::outOfMemory : ofDecodeEnd::refused;
    // Its numbers are sRGB's now, or the plain rule's: nothing more to convert.
    profile = EmbeddedProfile();
  }

  // Fitted again on the decoded bitmap, for formats whose header could not be read alone,
  // before a conversion allocates for it. What it can hold is the child's address-space limit.
  const unsigned orientation = upright ? orientationOf(format, path, bitmap.get()) : 1;
  const ofPictureHeader decoded = ofShownAs(storedShapeOf(bitmap.get(), format, textures), orientation);
  const PictureFit fit = fitToTextures(decoded, format, textures);
  if (fit.width == 0) return ofDecodeEnd::refused;
  const int w = int(fit.width), h = int(fit.height);

  FIBITMAP* bytePixels = toBytePixels(bitmap.get());
  if (bytePixels != bitmap.get()) bitmap.replace(bytePixels);
  if (bitmap.get() == nullptr) return ofDecodeEnd::refused;
  // Scaled as stored, then turned: the same picture as turning first, with one bitmap fewer.
  const bool sideways = ofTurnsSideways(decoded.orientation);
  if (fit.scaled && !scaleTo(bitmap, sideways ? fit.height : fit.width, sideways ? fit.width : fit.height))
    return ofDecodeEnd::outOfMemory;

  const int bitsPerPixel = int(FreeImage_GetBPP(bitmap.get()));
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return ofDecodeEnd::refused;
  const int bytesPerPixel = bitsPerPixel / 8;
  // FreeImage takes the row pitch as an int.
  if (w > INT_MAX / bytesPerPixel) return ofDecodeEnd::refused;
  unsigned char* const pixels = outlet.reserve(w, h, bitsPerPixel);
  if (pixels == nullptr) return ofDecodeEnd::outOfMemory;
  const ColourConversion colours(convertColours ? profile : EmbeddedProfile(), bitsPerPixel);
  outlet.colour = cmyk ? cmykNote : noteOf(colours, convertColours, profile);

  const bool invertedGrey = bitsPerPixel == 8 && FreeImage_GetColorType(bitmap.get()) == FIC_MINISWHITE;
  if (decoded.orientation == 1) {
    if (!copyUpright(bitmap.get(), invertedGrey, colours, pixels, outlet)) return ofDecodeEnd::refused;
  } else {
    copyTurned(bitmap.get(), decoded.orientation, pixels);
    const size_t rowBytes = size_t(w) * size_t(bytesPerPixel);
    for (int y = 0; y < h; y++) {
      toShownBytes(pixels + size_t(y) * rowBytes, w, bitsPerPixel, invertedGrey);
      colours.convertRow(pixels + size_t(y) * rowBytes, w);
    }
  }
  return ofDecodeEnd::decoded;
}

// A decode's arguments as they travel, before the path.
struct DecodeArguments {
  int32_t format;
  int32_t largestTextureSide;  // 0: drawn without a texture
  uint8_t rectangleTextures;
  uint8_t upright;
  uint8_t convertColours;
};

static ofDecodeEnd decodeAsAsked(const std::string& request, ChildOutlet& outlet) {
  DecodeArguments arguments;
  std::string path;
  if (!argumentsOf(request, arguments, path)) return ofDecodeEnd::refused;
  ofTextureLimit textures;
  textures.largestSide = arguments.largestTextureSide;
  textures.rectangle = arguments.rectangleTextures != 0;
  return decodePictureInto(path, FREE_IMAGE_FORMAT(arguments.format),
                           arguments.largestTextureSide > 0 ? &textures : nullptr, arguments.upright != 0, outlet,
                           arguments.convertColours != 0);
}

ChildWork decodingWork(const std::string& path, FREE_IMAGE_FORMAT format, const ofTextureLimit* textures,
                       bool upright, bool convertColours) {
  DecodeArguments arguments = {};
  arguments.format = int32_t(format);
  arguments.largestTextureSide = textures != nullptr ? textures->largestSide : 0;
  arguments.rectangleTextures = textures != nullptr && textures->rectangle;
  arguments.upright = upright;
  arguments.convertColours = convertColours;
  return workOnPath(decodeAsAsked, arguments, path);
}
