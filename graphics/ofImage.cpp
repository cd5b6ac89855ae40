#include "ofImage.h"

#include "ofLibraryShutdown.h"
#include "ofMemory.h"
#include "ofPictureHeader.h"
#include "ofSanitizer.h"
#include "ofUtils.h"

#include <FreeImage.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    ofPreparePictureMemory();
    FreeImage_Initialise(false);
    bFreeImageInited = true;
    // The runner's exit hook shuts the decoder down before the application's exit.
    ofAddLibraryShutdown(ofCloseFreeImage);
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
  const bool loaded = loadImageIntoPixels(fileName, myPixels);
  // What the load freed (the receiving buffer of a decode that failed, or of pixels copied
  // into the buffer the record kept) goes back before the texture takes more, so a load
  // holds no more at its peak than its pixels and its texture.
  ofReleaseFreedMemory();
  if (!loaded) return false;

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

// How a decoded picture reaches pixels that can be copied byte for byte: 8-bit grey (a
// grey ramp), or 24- or 32-bit with 8-bit channels, as it is or through a conversion.
// Pictures of other depths become 24-bit RGB; 16-bit and float grey become 8-bit grey.
// Float colour, 32-bit integer and complex samples have no such way.
struct BytePixelPlan {
  bool possible;
  bool converts;
  unsigned bitsPerPixel;  // of the bitmap whose pixels are copied
};

static BytePixelPlan bytePixelPlan(FREE_IMAGE_TYPE type, unsigned depth, FREE_IMAGE_COLOR_TYPE colorType) {
  switch (type) {
    case FIT_BITMAP: {
      const bool greyRamp = depth == 8 && colorType != FIC_PALETTE;
      if (depth == 24 || depth == 32 || greyRamp) return {true, false, depth};
      return {true, true, 24};
    }
    case FIT_RGB16:
    case FIT_RGBA16:
      return {true, true, 24};
    case FIT_UINT16:
    case FIT_FLOAT:
      return {true, true, 8};
    default:
      return {false, false, 0};
  }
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

// Bytes of a FreeImage bitmap: rows padded to whole 32-bit words.
static size_t bitmapBytes(unsigned w, unsigned h, unsigned bitsPerPixel) {
  const size_t rowBits = ofSaturatingProduct(w, bitsPerPixel);
  const size_t rowBytes = rowBits > SIZE_MAX - 31 ? SIZE_MAX : (rowBits + 31) / 32 * 4;
  return ofSaturatingProduct(rowBytes, h);
}

// What a load holds at once, in bytes: the decoder's bitmap with its working memory, then
// any conversion beside the bitmap, then the pixel buffer beside whichever bitmap is copied
// into it.
struct LoadFootprint {
  size_t decoded = 0;
  size_t converted = 0;
  size_t buffer = 0;

  explicit LoadFootprint(const ofPictureHeader& shape) {
    const unsigned w = shape.width, h = shape.height;
    decoded = sum(bitmapBytes(w, h, shape.bitsPerPixel), shape.decoderWorkBytes);
    const BytePixelPlan plan = bytePixelPlan(shape.type, shape.bitsPerPixel, shape.colorType);
    if (!plan.possible) return;
    if (plan.converts) converted = bitmapBytes(w, h, plan.bitsPerPixel);
    buffer = ofSaturatingProduct(w, h, plan.bitsPerPixel / 8);
  }

  static size_t sum(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }
  size_t peak() const {
    if (converted == 0) return sum(decoded, buffer);
    return std::max(sum(decoded, converted), sum(converted, buffer));
  }
};

// Whether a picture of this shape can be drawn: its size fits an int, and the textures
// (when the image uses one; null when it does not).
static bool fitsTexture(const ofPictureHeader& shape, const ofTextureLimit* textures) {
  if (shape.width > INT_MAX || shape.height > INT_MAX) return false;
  return textures == nullptr || textures->allows(int(shape.width), int(shape.height));
}

// Only regular files are decoded: opening a named pipe waits for a writer that may never
// come, and a device or a socket is no picture. A symbolic link counts as what it points to.
static bool isRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

ofPictureCheck ofCheckPicture(const std::string& path, bool useTexture, const std::string& systemRoot) {
  ofPictureCheck check;
  check.regularFile = isRegularFile(path);
  if (!check.regularFile) return check;
  // The program reads no more of the file than a header may take: whatever runs on its
  // bytes beyond that (the decoder's identification, header-only loads, the decode) runs
  // in a confined child.
  const ofPictureIdentity identity = ofIdentifyPicture(path);
  check.format = identity.format;
  check.formatReadable = check.format != FIF_UNKNOWN && FreeImage_FIFSupportsReading(check.format);
  if (!check.formatReadable) return check;

  // A few hundred bytes can declare a picture of many gigabytes, a PNG chunk of two, or
  // thousands of passes over a picture: what cannot be decoded in bounded work, drawn or
  // held is refused before the decoder starts on it.
  check.structureSound = ofPictureStructureIsSound(check.format, path, &check.pastBudget);
  if (!check.structureSound) return check;
  if (identity.headerRead) {
    check.header = identity.header;
    check.shape = identity.shape;
  } else {
    bool headerPastBudget = false;
    check.header = ofReadPictureHeader(check.format, path, check.shape, &headerPastBudget);
    check.pastBudget = check.pastBudget || headerPastBudget;
  }
  // Known whether or not the size is: a picture whose size only its decode tells may take
  // what is left, and no more.
  check.availableBytes = ofAvailableMemory(systemRoot);
  if (!check.sized()) return check;
  const ofTextureLimit textures = useTexture ? ofTexture::limit() : ofTextureLimit();
  check.fitsTexture = fitsTexture(check.shape, useTexture ? &textures : nullptr);
  check.loadPeakBytes = LoadFootprint(check.shape).peak();
  return check;
}

bool ofPictureCheck::allowsDecoding() const {
  if (!regularFile || !formatReadable || !structureSound || header == ofHeaderReading::refused) return false;
  return !sized() || (fitsTexture && loadPeakBytes <= availableBytes);
}

// What the last decode came to, for a program that wants to say why a picture failed.
static ofDecodeReport lastDecode;

const ofDecodeReport& ofLastDecode() {
  return lastDecode;
}

// Time for one decode: 2 s to start and read the file, and 200 ns a pixel. libjpeg
// decodes 12 megapixels in about 0.15 s here (12 ns a pixel); JPEG 2000 and the slower
// formats take some five times that, and a machine busy with other work twice as long
// again. A decoder that hangs on a small picture so costs 2 s, and on any picture at most
// a minute, however many pixels its header declares; a picture whose size is known only
// once decoded gets 30 s.
static const double decodeStartSeconds = 2, decodeSecondsPerPixel = 200e-9, longestDecodeSeconds = 60,
                    unsizedDecodeSeconds = 30;

ofDecodeLimits ofDecodeLimitsFor(const ofPictureCheck& check) {
  ofDecodeLimits limits;
  if (!check.sized()) {
    limits.memoryBytes = check.availableBytes;
    limits.seconds = unsizedDecodeSeconds * OF_SANITIZER_SLOWDOWN;
    return limits;
  }
  // The load's peak, with room for what the decoder and its libraries hold beside their
  // bitmaps (tables, row buffers): a quarter more and 64 MiB.
  const size_t peak = check.loadPeakBytes, margin = peak / 4 + (size_t(64) << 20);
  limits.memoryBytes = peak > SIZE_MAX - margin ? SIZE_MAX : peak + margin;
  const double pixels = double(check.shape.width) * double(check.shape.height);
  limits.seconds = OF_SANITIZER_SLOWDOWN * std::min(longestDecodeSeconds, decodeStartSeconds + pixels * decodeSecondsPerPixel);
  return limits;
}

bool ofImage::loadImageIntoPixels(std::string fileName, ofPixels& pix) {
  const std::string path = ofToDataPath(fileName, false);
  lastDecode = ofDecodeReport();
  const ofPictureCheck check = ofCheckPicture(path, bUseTexture);
  if (!check.allowsDecoding()) return false;
  return decodeConfined(path, check.format, ofDecodeLimitsFor(check), pix).end == ofDecodeEnd::decoded;
}

ofDecodeReport ofImage::decodeConfined(const std::string& path, FREE_IMAGE_FORMAT format,
                                       const ofDecodeLimits& limits, ofPixels& pix) {
  // The texture limit is read here: the child never touches OpenGL.
  const ofTextureLimit textures = bUseTexture ? ofTexture::limit() : ofTextureLimit();
  const ofTextureLimit* drawnWith = bUseTexture ? &textures : nullptr;
  // The child's pixels arrive in a buffer of their own, so that a decode that fails half
  // way leaves the record as it was.
  ofPixels received;
  lastDecode = ofDecodeConfined(
      [&](ofPixelOutlet& outlet) { return decodeIntoOutlet(path, format, drawnWith, outlet); }, limits,
      [&](int w, int h, int bitsPerPixel) {
        return allocatePixels(received, w, h, bitsPerPixel) ? received.pixels : nullptr;
      });
  if (lastDecode.end != ofDecodeEnd::decoded) {
    if (received.bAllocated) delete[] received.pixels;
    return lastDecode;
  }
  if (pix.bAllocated && pix.width == received.width && pix.height == received.height &&
      pix.bitsPerPixel == received.bitsPerPixel) {
    // Same size and depth: the record keeps its buffer.
    memcpy(pix.pixels, received.pixels, size_t(received.width) * size_t(received.height) * size_t(received.bytesPerPixel));
    delete[] received.pixels;
  } else {
    if (pix.bAllocated) delete[] pix.pixels;
    pix = received;
  }
  return lastDecode;
}

ofDecodeEnd ofImage::decodeIntoOutlet(const std::string& path, FREE_IMAGE_FORMAT format,
                                      const ofTextureLimit* textures, ofPixelOutlet& outlet) {
  // A decoder that finds no memory for its bitmap gives none, and leaves errno saying so.
  errno = 0;
  FreeImageBitmap bitmap(FreeImage_Load(format, path.c_str(), 0));
  if (bitmap.get() == nullptr) return errno == ENOMEM ? ofDecodeEnd::outOfMemory : ofDecodeEnd::refused;

  // Checked again on the decoded bitmap, for formats whose header could not be read
  // alone: conversions keep the size, so a picture that cannot be drawn fails before a
  // conversion allocates for it. What it can hold is the child's address-space limit.
  const ofPictureHeader decoded = ofPictureHeaderOf(bitmap.get());
  if (decoded.width == 0 || decoded.height == 0 || !fitsTexture(decoded, textures)) return ofDecodeEnd::refused;
  const int w = int(decoded.width), h = int(decoded.height);

  FIBITMAP* bytePixels = toBytePixels(bitmap.get());
  if (bytePixels != bitmap.get()) bitmap.replace(bytePixels);
  if (bitmap.get() == nullptr) return ofDecodeEnd::refused;

  const int bitsPerPixel = int(FreeImage_GetBPP(bitmap.get()));
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return ofDecodeEnd::refused;
  const int bytesPerPixel = bitsPerPixel / 8;
  // FreeImage takes the row pitch as an int.
  if (w > INT_MAX / bytesPerPixel) return ofDecodeEnd::refused;
  ofPixels pix;
  pix.pixels = outlet.reserve(w, h, bitsPerPixel);
  if (pix.pixels == nullptr) return ofDecodeEnd::outOfMemory;
  pix.width = w;
  pix.height = h;
  pix.bitsPerPixel = bitsPerPixel;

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
  return ofDecodeEnd::decoded;
}

bool ofImage::allocatePixels(ofPixels& pix, int w, int h, int bpp) {
  if (pix.bAllocated && pix.width == w && pix.height == h && pix.bitsPerPixel == bpp) return true;

  // Sized in size_t: a 30000 by 30000 RGB picture is 2.7 GB, beyond an int. The new buffer
  // is had before the old one goes, so a failure leaves the record as it was.
  const size_t bytes = size_t(w) * size_t(h) * size_t(bpp / 8);
  unsigned char* buffer = new (std::nothrow) unsigned char[bytes];
  if (buffer == nullptr) return false;
  // The first touch of fresh memory costs per page, and a picture's buffer is touched whole
  // as soon as it is filled.
  ofPreferHugePages(buffer, bytes);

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
