// Pictures: files checked, decoded by FreeImage in a confined child into pixel buffers in
// main memory, mirrored in a texture and drawn through it.
//
// Opening the window (ofSetupOpenGL), or in a program without one the first image made or
// picture checked, sets this process's allocator up for pictures, once: mallopt's
// M_MMAP_THRESHOLD to about 1 GiB and M_TRIM_THRESHOLD to its maximum, so that a
// picture's memory comes from the heap and stays there for the next (ofPictureHeap.h),
// and the window's and the OpenGL driver's buffers come from it too. An application's own
// large blocks then stay with the process after free as well, until the runtime gives
// freed pages back after a load. An application that needs its own allocator behaviour
// sets it with mallopt after ofSetupOpenGL or its first image: the runtime never sets it
// again, and pictures still load.
//
// An 8-bit grey picture whose palette runs from white down to black (FreeImage's
// FIC_MINISWHITE) arrives with its values turned over, white as 255, so that it shows as
// it is meant to be seen.
#pragma once

#include "ofConstants.h"
#include "ofDecodeReport.h"
#include "ofPictureCheck.h"
#include "ofPixels.h"
#include "ofTexture.h"
#include "ofTypes.h"

#include <cstddef>
#include <string>

// Shuts the image decoder down if it is running; the next image constructed starts it again.
void ofCloseFreeImage();

// Ends the decoding child started ahead for the next load, if one waits; the next load
// starts one again. The frame loop calls it before each frame: a child alive while the
// program draws has the kernel copy each page the program writes (its frame and depth
// buffers, the driver's own) and keep the old copies, which costs that frame more than
// the next load would lose by starting its child afresh.
void ofEndWaitingDecoder();

// What the last load of any image came to: decoded, refused by the checks and why, or how
// the child that decoded it failed. Loads say nothing of their own; a program that wants
// to say why a picture failed asks here.
const ofDecodeReport& ofLastDecode();

// How a load gives a photo whose orientation tag says it is stored turned or mirrored (as
// phones and cameras store them): upright, as browsers and desktop viewers show it, or as
// its pixels are stored.
enum class ofOrientation { upright, asStored };

// How a load gives a picture whose file says in what colours its numbers are meant (an
// embedded ICC profile; a HEIF's colour description; a JPEG XL's colour encoding): turned
// into sRGB's numbers, as browsers and desktop viewers show it, or its numbers as stored.
enum class ofColours { sRGB, asStored };

// Checks a picture file (a path as it is, not looked up in the data folder) and decodes it
// into pix in a confined child, as an image's load does for textures of the given limit
// (null: an image without a texture, and every picture keeps its size): a picture larger
// than the textures comes scaled down to fit them. Starts the decoder if no image has. On
// failure pix is untouched; ofLastDecode says how the load went.
bool ofLoadPicturePixels(const std::string& path, ofPixels& pix, const ofTextureLimit* textures,
                         ofOrientation orientation = ofOrientation::upright, ofColours colours = ofColours::sRGB);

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
  // While the image uses a texture, a picture larger than OpenGL's textures can hold comes
  // scaled down to the largest size they hold, keeping its shape, and width and height
  // are the scaled picture's. A photo with an orientation tag comes upright, and a picture
  // with a colour profile in sRGB's numbers.
  bool loadImage(std::string fileName);
  // The same, with the photo upright or as its pixels are stored, its colours in sRGB or
  // as stored.
  bool loadImage(std::string fileName, ofOrientation orientation, ofColours colours = ofColours::sRGB);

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
  // Checks a file and decodes it into pix in a confined child; on failure pix is untouched.
  bool loadImageIntoPixels(std::string fileName, ofPixels& pix, ofOrientation orientation = ofOrientation::upright,
                           ofColours colours = ofColours::sRGB);
  // Gives pix a buffer for w by h pixels of bpp bits, keeping the one it has when size and
  // depth match (ofAllocatePixels). Fails, leaving pix untouched, when the buffer cannot be had.
  static bool allocatePixels(ofPixels& pix, int w, int h, int bpp);
  // Exchanges the first and third byte of every pixel: the decoder's blue-green-red to
  // red-green-blue (ofSwapRgb).
  static void swapRgb(ofPixels& pix);

  ofPixels myPixels;
  bool bUseTexture = true;
  ofTexture tex;
};
