#include "ofImage.h"

#include "ofUtils.h"

#include <FreeImage.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

static bool bFreeImageInited = false;

void ofCloseFreeImage() {
  if (!bFreeImageInited) return;
  FreeImage_DeInitialise();
  bFreeImageInited = false;
}

ofImage::ofImage() {
  if (!bFreeImageInited) {
    FreeImage_Initialise(false);
    bFreeImageInited = true;
  }
}

ofImage::~ofImage() {
  clear();
}

void ofImage::clear() {
  if (myPixels.bAllocated) delete[] myPixels.pixels;
  if (bUseTexture) tex.clear();
  myPixels = ofPixels();
  width = height = bpp = 0;
  type = OF_IMAGE_TYPE_NONE;
  bUseTexture = true;
}

void ofImage::setUseTexture(bool bUse) {
  bUseTexture = bUse;
}

ofTexture& ofImage::getTextureReference() {
  if (!tex.bAllocated()) ofLog(OF_LOG_WARNING, "ofImage - getTextureReference - texture is not allocated");
  return tex;
}

unsigned char* ofImage::getPixels() {
  return myPixels.pixels;
}

void ofImage::setAnchorPercent(float xPct, float yPct) {
  if (bUseTexture) tex.setAnchorPercent(xPct, yPct);
}

void ofImage::setAnchorPoint(float x, float y) {
  if (bUseTexture) tex.setAnchorPoint(x, y);
}

void ofImage::resetAnchor() {
  if (bUseTexture) tex.resetAnchor();
}

void ofImage::draw(float x, float y, float w, float h) {
  if (bUseTexture) tex.draw(x, y, w, h);
}

void ofImage::draw(float x, float y) {
  draw(x, y, float(myPixels.width), float(myPixels.height));
}

float ofImage::getHeight() {
  return float(height);
}

float ofImage::getWidth() {
  return float(width);
}

bool ofImage::loadImage(std::string fileName) {
  if (!loadImageIntoPixels(fileName, myPixels)) return false;

  if (myPixels.bAllocated && bUseTexture) {
    tex.allocate(myPixels.width, myPixels.height, myPixels.glDataType);
    tex.loadData(myPixels.pixels, myPixels.width, myPixels.height, myPixels.glDataType);
  }
  width = myPixels.width;
  height = myPixels.height;
  bpp = myPixels.bitsPerPixel;
  type = myPixels.ofImageType;
  return true;
}

// ---------------------------------------------------------------- decoding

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

// The format to decode a file with: its signature first, its extension when the signature says nothing.
static FREE_IMAGE_FORMAT pictureFormat(const std::string& path) {
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
  return format;
}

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

// Brings a decoded bitmap to one whose pixels can be copied byte for byte: 8-bit grey
// (a grey ramp), or 24- or 32-bit with 8-bit channels. Pictures of other depths become
// 24-bit RGB; 16-bit and float grey become 8-bit grey. Null when there is no such
// conversion (float colour, 32-bit integer and complex samples).
static FIBITMAP* toBytePixels(FIBITMAP* bitmap) {
  switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP: {
      const unsigned depth = FreeImage_GetBPP(bitmap);
      const bool greyRamp = depth == 8 && FreeImage_GetColorType(bitmap) != FIC_PALETTE;
      if (depth == 24 || depth == 32 || greyRamp) return bitmap;
      return FreeImage_ConvertTo24Bits(bitmap);
    }
    case FIT_RGB16:
    case FIT_RGBA16:
      return FreeImage_ConvertTo24Bits(bitmap);
    case FIT_UINT16:
      return FreeImage_ConvertTo8Bits(bitmap);
    case FIT_FLOAT:
      return floatToGrey(bitmap);
    default:
      return nullptr;
  }
}

bool ofImage::loadImageIntoPixels(std::string fileName, ofPixels& pix) {
  const std::string path = ofToDataPath(fileName, false);

  const FREE_IMAGE_FORMAT format = pictureFormat(path);
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) return false;

  FreeImageBitmap bitmap(FreeImage_Load(format, path.c_str(), 0));
  if (bitmap.get() == nullptr) return false;

  // Conversions keep the size: a picture OpenGL cannot hold, which would load and then draw
  // as an empty quad, fails before a conversion allocates for it.
  const int w = int(FreeImage_GetWidth(bitmap.get()));
  const int h = int(FreeImage_GetHeight(bitmap.get()));
  if (w <= 0 || h <= 0) return false;
  if (bUseTexture && !ofTexture::canAllocate(w, h)) return false;

  FIBITMAP* bytePixels = toBytePixels(bitmap.get());
  if (bytePixels != bitmap.get()) bitmap.replace(bytePixels);
  if (bitmap.get() == nullptr) return false;

  const int bitsPerPixel = int(FreeImage_GetBPP(bitmap.get()));
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  const int bytesPerPixel = bitsPerPixel / 8;
  // FreeImage takes the row pitch as an int.
  if (w > INT_MAX / bytesPerPixel) return false;
  if (!allocatePixels(pix, w, h, bitsPerPixel)) return false;

  FreeImage_ConvertToRawBits(pix.pixels, bitmap.get(), w * bytesPerPixel, unsigned(bitsPerPixel),
                             0xFF0000, 0x00FF00, 0x0000FF, TRUE);

  if (bitsPerPixel == 8) {
    // A falling grey ramp (minimum is white) stores inverted values; turn them the right way round.
    if (FreeImage_GetColorType(bitmap.get()) == FIC_MINISWHITE) {
      const size_t count = size_t(w) * size_t(h);
      for (size_t i = 0; i < count; i++) pix.pixels[i] = 255 - pix.pixels[i];
    }
  } else {
    swapRgb(pix);
  }
  return true;
}

// Asks the kernel to back the whole 2 MiB pages inside a large buffer with huge pages:
// the first touch of fresh memory costs per page, and a picture's buffer is touched
// whole as soon as it is filled.
static void preferHugePages(unsigned char* buffer, size_t bytes) {
  const uintptr_t hugePage = uintptr_t(2) << 20;
  const uintptr_t begin = (uintptr_t(buffer) + hugePage - 1) & ~(hugePage - 1);
  const uintptr_t end = (uintptr_t(buffer) + bytes) & ~(hugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

bool ofImage::allocatePixels(ofPixels& pix, int w, int h, int bpp) {
  if (pix.bAllocated && pix.width == w && pix.height == h && pix.bitsPerPixel == bpp) return true;

  // Sized in size_t: a 30000 by 30000 RGB picture is 2.7 GB, beyond an int. The new buffer
  // is had before the old one goes, so a failure leaves the record as it was.
  const size_t bytes = size_t(w) * size_t(h) * size_t(bpp / 8);
  unsigned char* buffer = new (std::nothrow) unsigned char[bytes];
  if (buffer == nullptr) return false;
  preferHugePages(buffer, bytes);

  if (pix.bAllocated) delete[] pix.pixels;
  pix.width = w;
  pix.height = h;
  pix.bitsPerPixel = bpp;
  pix.bytesPerPixel = bpp / 8;
  switch (bpp) {
    case 24:
      pix.glDataType = GL_RGB;
      pix.ofImageType = OF_IMAGE_TYPE_RGB;
      break;
    case 32:
      pix.glDataType = GL_RGBA;
      pix.ofImageType = OF_IMAGE_TYPE_RGBA;
      break;
    case 8:
      pix.glDataType = GL_LUMINANCE;
      pix.ofImageType = OF_IMAGE_TYPE_GREY;
      break;
  }
  pix.pixels = buffer;
  pix.bAllocated = true;
  return true;
}

void ofImage::swapRgb(ofPixels& pix) {
  if (pix.bitsPerPixel == 8) return;
  const size_t step = size_t(pix.bitsPerPixel / 8);
  const size_t count = size_t(pix.width) * size_t(pix.height);
  unsigned char* pixel = pix.pixels;
  for (size_t i = 0; i < count; i++, pixel += step) std::swap(pixel[0], pixel[2]);
}
