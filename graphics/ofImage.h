// Pictures: files decoded by FreeImage into pixel buffers in main memory, mirrored in a texture and drawn through it.
#pragma once

#include "ofConfinedDecode.h"
#include "ofConstants.h"
#include "ofPictureHeader.h"
#include "ofTexture.h"
#include "ofTypes.h"

#include <cstddef>
#include <string>

// A decoded picture: height rows of width pixels, top row first, rows packed with no gap.
// Bytes within a pixel: grey; or red, green, blue; or red, green, blue, alpha.
class ofPixels {
public:
  unsigned char* pixels = nullptr;  // owned while bAllocated; array new and array delete
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;  // 8, 24 or 32; 0 when empty
  int bytesPerPixel = 0;
  GLint glDataType = GL_LUMINANCE;
  int ofImageType = OF_IMAGE_TYPE_NONE;
  bool bAllocated = false;
};

// Shuts the image decoder down if it is running; the next image constructed starts it again.
void ofCloseFreeImage();

// What a load of a picture file meets before anything is decoded, step by step; each
// field after the first that fails keeps its default. Needs the decoder started (an
// ofImage made) and, for the texture limit, a current OpenGL context.
struct ofPictureCheck {
  bool regularFile = false;          // not missing, nor a directory, pipe, device or socket
  FREE_IMAGE_FORMAT format = FIF_UNKNOWN;  // by signature, else by extension (ofIdentifyPicture)
  bool formatReadable = false;       // a format the decoder reads
  bool structureSound = false;       // no chunk past the end, no endless scans
  bool pastBudget = false;           // the structure or the header ran past what a header may take
  ofHeaderReading header = ofHeaderReading::unknown;
  ofPictureHeader shape;             // when the header was read
  bool fitsTexture = false;          // within OpenGL's texture limit, or no texture used
  size_t loadPeakBytes = 0;          // what the load holds at its peak
  size_t availableBytes = 0;         // what this process could still take

  // Whether the header was read and gives a size.
  bool sized() const { return header == ofHeaderReading::read && shape.width > 0 && shape.height > 0; }
  // Whether the load goes on to decode: every step passed, or the size is left to the decoder.
  bool allowsDecoding() const;
};

// Checks a picture file (a path as it is, not looked up in the data folder) as a load
// would, for an image that does or does not use a texture. The memory it could take is
// read from the system's files under `systemRoot` (see ofAvailableMemory).
ofPictureCheck ofCheckPicture(const std::string& path, bool useTexture, const std::string& systemRoot = "/");

// Bounds for the confined child that decodes a picture that passed this check: memory for
// the load's peak with a margin and time that grows with its pixels, or, where its size is
// known only once decoded, what the process could still take and 30 s.
ofDecodeLimits ofDecodeLimitsFor(const ofPictureCheck& check);

// What the last load of any image came to in its decoder: decoded, or how its child
// failed (notStarted when the checks refused the file before decoding). Loads say nothing
// of their own; a program that wants to say why a picture failed asks here.
const ofDecodeReport& ofLastDecode();

class ofImage : public ofBaseImage {
public:
  // Starts the image decoder if no image has yet.
  ofImage();
  ~ofImage() override;
  ofImage(const ofImage&) = delete;
  ofImage& operator=(const ofImage&) = delete;

  // Frees the pixels and the texture; back to the state of a new image.
  void clear();

  // Whether loads mirror the picture in a texture, and draws go through it. Changes nothing at once.
  void setUseTexture(bool bUse) override;
  // The texture; warns once per call when it holds nothing.
  ofTexture& getTextureReference() override;

  // Loads a picture from the data folder; its signature picks the format, else its
  // extension. On failure returns false, logs nothing and leaves the image as it was.
  // While the image uses a texture, a picture larger than OpenGL's textures can hold fails.
  bool loadImage(std::string fileName);

  unsigned char* getPixels() override;

  void setAnchorPercent(float xPct, float yPct) override;
  void setAnchorPoint(float x, float y) override;
  void resetAnchor() override;

  // Stretches the picture into w by h at (x, y); draws nothing without a texture.
  void draw(float x, float y, float w, float h) override;
  // Draws the picture at its own size.
  void draw(float x, float y) override;

  float getHeight() override;
  float getWidth() override;

  // Copies of the current picture's size, depth and ofImageType, taken after each successful load.
  int width = 0;
  int height = 0;
  int bpp = 0;
  int type = OF_IMAGE_TYPE_NONE;

protected:
  // Decodes a file into pix; on failure pix is untouched.
  bool loadImageIntoPixels(std::string fileName, ofPixels& pix);
  // Decodes a file that passed its checks in a confined child process within the limits,
  // and copies the pixels it gives into pix (untouched unless the report says decoded).
  ofDecodeReport decodeConfined(const std::string& path, FREE_IMAGE_FORMAT format, const ofDecodeLimits& limits,
                                ofPixels& pix);
  // The decoding itself, as the child runs it: the decoder's bitmap, checked once its size
  // is known, converted to bytes and written into the outlet in the pixel record's layout.
  static ofDecodeEnd decodeIntoOutlet(const std::string& path, FREE_IMAGE_FORMAT format,
                                      const ofTextureLimit* textures, ofPixelOutlet& outlet);
  // Gives pix a buffer for w by h pixels of bpp bits, keeping the one it has when size and depth
  // match. Fails, leaving pix untouched, when the buffer cannot be had.
  static bool allocatePixels(ofPixels& pix, int w, int h, int bpp);
  // Exchanges the first and third byte of every pixel: the decoder's blue-green-red to red-green-blue.
  static void swapRgb(ofPixels& pix);

  ofPixels myPixels;
  bool bUseTexture = true;
  ofTexture tex;
};
