/*
 * Takes an image from storage to a drawn quad. allocate picks rectangle or power-of-two storage
 * and records its size in texData; loadData fills a corner of that storage and sets the
 * coordinates that bound it; draw reads them back to cut the image out. These steps need a current
 * OpenGL context, and allocate comes first.
 */
#include "ofTexture.h"

#include "ofGraphics.h"
#include "ofMath.h"
#include "ofUtils.h"

// Shared by all textures and read at each draw, so switching it also affects textures already
// made.
static bool bTexHackEnabled = true;

void ofEnableTextureEdgeHack() {
  bTexHackEnabled = true;
}

void ofDisableTextureEdgeHack() {
  bTexHackEnabled = false;
}

// Whether OpenGL offers rectangle textures, checked by whole extension name.
static bool rectangleTexturesOffered() {
  // A null list, which glGetString returns on an error, counts as not offered.
  const GLubyte* extensions = glGetString(GL_EXTENSIONS);
  return extensions != nullptr &&
         gluCheckExtension(reinterpret_cast<const GLubyte*>("GL_ARB_texture_rectangle"), extensions);
}

// Whether a texture asked to use rectangles gets them.
static bool rectangleStorage(bool useRectangle) {
  return useRectangle && rectangleTexturesOffered();
}

int ofTexture::largestSide() {
  // OpenGL leaves the variable alone when a query fails, so a failure reports 0.
  GLint largest = 0;
  const bool rectangle = rectangleStorage(ofGetUsingArbTex());
  glGetIntegerv(rectangle ? GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB : GL_MAX_TEXTURE_SIZE, &largest);
  return largest;
}

// The storage is compared, not the image: with a largest side of 6000, a 4500 wide image fits as a
// rectangle, but not when rounded up to 8192.
bool ofTextureLimit::allows(int w, int h) const {
  const int storageW = rectangle ? w : ofNextPow2(w);
  const int storageH = rectangle ? h : ofNextPow2(h);
  return storageW <= largestSide && storageH <= largestSide;
}

ofTextureLimit ofTexture::limit() {
  ofTextureLimit limit;
  // Both fields follow the rectangle setting of this moment; a record kept across a change of it
  // describes the other kind.
  limit.rectangle = rectangleStorage(ofGetUsingArbTex());
  limit.largestSide = largestSide();
  return limit;
}

bool ofTexture::canAllocate(int w, int h) {
  return limit().allows(w, h);
}

ofTexture::~ofTexture() {
  clear();
}

void ofTexture::allocate(int w, int h, int internalFormat) {
  allocate(w, h, internalFormat, ofGetUsingArbTex());
}

void ofTexture::allocate(int w, int h, int internalFormat, bool useRectangle) {
  if (rectangleStorage(useRectangle)) {
    texData.tex_w = float(w);
    texData.tex_h = float(h);
    // Rectangle textures are addressed in texels, 2D ones from 0 to 1 across the whole storage.
    texData.tex_t = float(w);
    texData.tex_u = float(h);
    texData.textureTarget = GL_TEXTURE_RECTANGLE_ARB;
  } else {
    texData.tex_w = float(ofNextPow2(w));
    texData.tex_h = float(ofNextPow2(h));
    texData.tex_t = 1.0f;
    texData.tex_u = 1.0f;
    texData.textureTarget = GL_TEXTURE_2D;
  }

  texData.glTypeInternal = internalFormat;
  switch (internalFormat) {
    case GL_RGB32F_ARB:
      texData.glType = GL_RGB;
      texData.pixelType = GL_FLOAT;
      break;
    case GL_LUMINANCE32F_ARB:
      texData.glType = GL_LUMINANCE;
      texData.pixelType = GL_FLOAT;
      break;
    case GL_RGBA32F_ARB:
      texData.glType = GL_RGBA;
      texData.pixelType = GL_FLOAT;
      break;
    default:
      // Byte formats make their storage without data; the first upload sets the real format.
      texData.glType = GL_LUMINANCE;
      texData.pixelType = GL_UNSIGNED_BYTE;
  }

  // The old name must go before glGenTextures overwrites it, or its storage could no longer be
  // freed.
  if (texData.textureID != 0) glDeleteTextures(1, &texData.textureID);
  texData.bAllocated = false;
  glGenTextures(1, &texData.textureID);

  glEnable(texData.textureTarget);
  glBindTexture(texData.textureTarget, texData.textureID);
  // With a null pointer the storage is made but its contents are undefined until an upload.
  glTexImage2D(texData.textureTarget, 0, texData.glTypeInternal, int(texData.tex_w), int(texData.tex_h), 0,
               texData.glType, texData.pixelType, nullptr);
  glTexParameterf(texData.textureTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // A 2D texture's default minifying filter expects mipmaps; none are made here, so without this
  // line it would be incomplete and not be sampled.
  glTexParameterf(texData.textureTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameterf(texData.textureTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameterf(texData.textureTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Drawn textures are tinted by the current colour; opaque white shows them unchanged.
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(texData.textureTarget);

  texData.width = float(w);
  texData.height = float(h);
  texData.bFlipTexture = false;
  texData.bAllocated = true;
}

void ofTexture::loadData(unsigned char* data, int w, int h, int format) {
  loadData(static_cast<void*>(data), w, h, format);
}

void ofTexture::loadData(void* data, int w, int h, int format) {
  // Before the first allocate the storage sides are 0, so any image with a positive side is
  // refused.
  if (float(w) > texData.tex_w || float(h) > texData.tex_h) {
    ofLog(OF_LOG_ERROR, "image data too big for allocated texture. not uploading...");
    return;
  }

  texData.width = float(w);
  texData.height = float(h);
  // Only the channel layout changes here. pixelType stays as allocate chose it, so data must hold
  // floats for the float internal formats and bytes for others.
  texData.glType = format;
  if (texData.textureTarget == GL_TEXTURE_RECTANGLE_ARB) {
    texData.tex_t = float(w);
    texData.tex_u = float(h);
  } else {
    // A 300 wide image in 512 wide storage ends at 300 / 512, about 0.586.
    texData.tex_t = float(w) / texData.tex_w;
    texData.tex_u = float(h) / texData.tex_h;
  }

  // Rows are tightly packed whatever their length in bytes.
  GLint previousAlignment;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
  // Under the default alignment of 4, a 5 pixel RGB row of 15 bytes would be read as 16, skewing
  // the rows after it.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  glEnable(texData.textureTarget);
  glBindTexture(texData.textureTarget, texData.textureID);
  // Texels beyond w by h keep what they held.
  glTexSubImage2D(texData.textureTarget, 0, 0, 0, w, h, texData.glType, texData.pixelType, data);
  glDisable(texData.textureTarget);

  glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
  texData.bFlipTexture = false;
}

void ofTexture::clear() {
  if (texData.textureID != 0) glDeleteTextures(1, &texData.textureID);
  // A zero name makes a second clear, or the destructor after it, skip the delete.
  texData.textureID = 0;
  texData.bAllocated = false;
}

void ofTexture::draw(float x, float y) {
  draw(x, y, texData.width, texData.height);
}

void ofTexture::draw(float x, float y, float w, float h) {
  glEnable(texData.textureTarget);
  glBindTexture(texData.textureTarget, texData.textureID);

  GLfloat px0 = 0, px1 = w;
  GLfloat py0 = texData.bFlipTexture ? h : 0;
  GLfloat py1 = texData.bFlipTexture ? 0 : h;
  if (ofGetRectMode() == OF_RECT_CENTER) {
    // Here (x, y) is the quad's middle: a width of 200 runs from -100 to 100.
    px0 = -0.5f * w;
    py0 = -0.5f * h;
    px1 = 0.5f * w;
    py1 = 0.5f * h;
  }

  // A percent anchor scales with the drawn size, a point anchor does not: 0.5 of a 200 wide quad
  // shifts it left by 100.
  const GLfloat ax = bAnchorIsPct ? w * anchor.x : anchor.x;
  const GLfloat ay = bAnchorIsPct ? h * anchor.y : anchor.y;
  px0 -= ax;
  px1 -= ax;
  py0 -= ay;
  py1 -= ay;

  // Power-of-two storage is larger than the image: stay one texel inside its edges so
  // linear filtering never mixes in the unused texels.
  GLfloat ox = 0, oy = 0;
  if (texData.textureTarget == GL_TEXTURE_2D && bTexHackEnabled) {
    // For 300 pixels in 512 texels, the coordinates run from 1/512 to 299/512.
    ox = 1.0f / texData.tex_w;
    oy = 1.0f / texData.tex_h;
  }
  const GLfloat tx0 = ox, ty0 = oy;
  const GLfloat tx1 = texData.tex_t - ox, ty1 = texData.tex_u - oy;

  glPushMatrix();
  glTranslatef(x, y, 0);

  // Both arrays go round the corners in the same order, as the triangle fan needs. They may be
  // locals because glDrawArrays reads them before it returns.
  const GLfloat texCoords[] = {tx0, ty0, tx1, ty0, tx1, ty1, tx0, ty1};
  const GLfloat vertices[] = {px0, py0, px1, py0, px1, py1, px0, py1};

  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, vertices);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);

  glPopMatrix();
  glDisable(texData.textureTarget);
}

// The values are fractions, not hundredths: 0.5 is the middle.
void ofTexture::setAnchorPercent(float xPct, float yPct) {
  anchor.x = xPct;
  anchor.y = yPct;
  bAnchorIsPct = true;
}

void ofTexture::setAnchorPoint(float x, float y) {
  anchor.x = x;
  anchor.y = y;
  bAnchorIsPct = false;
}

void ofTexture::resetAnchor() {
  anchor = ofPoint(0, 0, 0);
  bAnchorIsPct = false;
}

bool ofTexture::bAllocated() {
  return texData.bAllocated;
}

// The size of the last image uploaded, or asked of allocate, not of the storage.
float ofTexture::getWidth() {
  return texData.width;
}

float ofTexture::getHeight() {
  return texData.height;
}
