// Pictures: files decoded by FreeImage into pixel buffers in main memory, mirrored in a texture and drawn through it.
#pragma once

#include "ofConstants.h"
#include "ofTexture.h"
#include "ofTypes.h"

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
  // Gives pix a buffer for w by h pixels of bpp bits, keeping the one it has when size and depth
  // match. Fails, leaving pix untouched, when the buffer cannot be had.
  static bool allocatePixels(ofPixels& pix, int w, int h, int bpp);
  // Exchanges the first and third byte of every pixel: the decoder's blue-green-red to red-green-blue.
  static void swapRgb(ofPixels& pix);

  ofPixels myPixels;
  bool bUseTexture = true;
  ofTexture tex;
};
