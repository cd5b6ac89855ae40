// One OpenGL texture: storage made once per allocate, uploads into it, and drawing as a textured quad.
#pragma once

#include "ofConstants.h"
#include "ofTypes.h"

// What a texture holds and how its image maps onto its storage.
class ofTextureData {
public:
  bool bAllocated = false;
  int glType = 0;          // pixel format of uploads: GL_LUMINANCE, GL_RGB or GL_RGBA
  int glTypeInternal = 0;  // internal format the storage was made with
  int textureTarget = GL_TEXTURE_2D;
  int pixelType = GL_UNSIGNED_BYTE;
  float tex_t = 0;  // texture coordinate of the image's right edge
  float tex_u = 0;  // texture coordinate of the image's last row
  float tex_w = 0;  // storage width in texels
  float tex_h = 0;  // storage height in texels
  float width = 0;  // image size in pixels
  float height = 0;
  bool bFlipTexture = false;
  unsigned int textureID = 0;
};

// Switches the one-texel inset at the edges of power-of-two textures (on by default),
// which keeps linear filtering from bleeding in the unused part of the storage.
void ofEnableTextureEdgeHack();
void ofDisableTextureEdgeHack();

// Which image sizes OpenGL can store in a texture of the kind the three-argument allocate
// picks, as read from OpenGL once: a record that can be asked without a context.
struct ofTextureLimit {
  int largestSide = 0;     // of the storage
  bool rectangle = false;  // storage of exactly the image's size; else its sides rounded up to powers of two
  bool allows(int w, int h) const;
};

// Owns its OpenGL texture name exclusively, so it cannot be copied.
class ofTexture : public ofBaseDraws {
public:
  ofTexture() {}
  ofTexture(const ofTexture&) = delete;
  ofTexture& operator=(const ofTexture&) = delete;
  ~ofTexture() override;

  // Makes new storage for a w by h image: a rectangle texture of exactly that size
  // where allowed and offered, else a power-of-two 2D texture. Replaces any earlier texture.
  void allocate(int w, int h, int internalFormat);
  void allocate(int w, int h, int internalFormat, bool useRectangle);

  // Whether OpenGL can make storage for a w by h image of the kind the three-argument
  // allocate picks: OpenGL refuses sides beyond its largest texture size.
  static bool canAllocate(int w, int h);
  // The largest side OpenGL allows the storage of that kind (a power-of-two texture's
  // storage is its image's sides rounded up).
  static int largestSide();
  // Both of those, for asking later without OpenGL.
  static ofTextureLimit limit();

  // Uploads h rows of w pixels, first row first, into the existing storage; an image
  // larger than the storage is refused with an error line and changes nothing.
  void loadData(unsigned char* data, int w, int h, int format);

  // Deletes the OpenGL texture; the texture can be allocated again.
  void clear();

  // Draws the image into w by h at (x, y), honouring the rect mode, the anchor and the flip flag.
  void draw(float x, float y, float w, float h) override;
  void draw(float x, float y) override;

  void setAnchorPercent(float xPct, float yPct) override;
  void setAnchorPoint(float x, float y) override;
  void resetAnchor() override;

  bool bAllocated();
  float getWidth() override;
  float getHeight() override;

  ofTextureData texData;

protected:
  void loadData(void* data, int w, int h, int format);

  ofPoint anchor;
  bool bAnchorIsPct = false;
};
