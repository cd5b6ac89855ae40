#include "ofImage.h"

#include "confinement/confinement.h"
#include "ofPictureHeap.h"
#include "ofUtils.h"

#include <FreeImage.h>

void ofCloseFreeImage() {
  closeDecoding();
}

void ofEndWaitingDecoder() {
  dismissWaitingDecoder();
}

ofImage::ofImage() {
  prepareDecoding();
}

ofImage::~ofImage() {
  clear();
}

void ofImage::clear() {
  ofFreePixels(myPixels);
  if (bUseTexture) tex.clear();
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
  return loadImage(fileName, ofOrientation::upright);
}

bool ofImage::loadImage(std::string fileName, ofOrientation orientation, ofColours colours) {
  const bool loaded = loadImageIntoPixels(fileName, myPixels, orientation, colours);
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

bool ofImage::allocatePixels(ofPixels& pix, int w, int h, int bpp) {
  return ofAllocatePixels(pix, w, h, bpp);
}

void ofImage::swapRgb(ofPixels& pix) {
  ofSwapRgb(pix);
}

// What the last decode came to, for a program that wants to say why a picture failed.
static ofDecodeReport lastDecode;

const ofDecodeReport& ofLastDecode() {
  return lastDecode;
}

bool ofImage::loadImageIntoPixels(std::string fileName, ofPixels& pix, ofOrientation orientation,
                                  ofColours colours) {
  // The texture limit is read here, in the program: the child never touches OpenGL.
  const ofTextureLimit textures = bUseTexture ? ofTexture::limit() : ofTextureLimit();
  return ofLoadPicturePixels(ofToDataPath(fileName, false), pix, bUseTexture ? &textures : nullptr, orientation,
                             colours);
}

bool ofLoadPicturePixels(const std::string& path, ofPixels& pix, const ofTextureLimit* textures,
                         ofOrientation orientation, ofColours colours) {
  const ofPictureCheck check = ofCheckPicture(path, textures);
  if (!check.allowsDecoding()) {
    lastDecode = ofDecodeReport();
    lastDecode.end = ofDecodeEnd::refusedByCheck;
    lastDecode.refusal = check.whyRefused();
    return false;
  }
  // The check sizes the picture as shown; as stored, a photo on its side comes turned back.
  const bool asStored = orientation == ofOrientation::asStored;
  const bool turnedBack = asStored && ofTurnsSideways(check.shape.orientation);
  DecodeRequest request;
  request.path = path;
  request.format = check.format;
  request.limits = check.limits;
  request.peakBytes = check.sized() ? check.loadPeakBytes : 0;
  request.expected.width = int(turnedBack ? check.shownHeight : check.shownWidth);
  request.expected.height = int(turnedBack ? check.shownWidth : check.shownHeight);
  request.expected.bitsPerPixel = check.shownBitsPerPixel;
  request.upright = !asStored;
  request.textures = textures != nullptr ? &check.fitLimit : nullptr;
  request.bytesAfter = check.textureBytes;
  request.convertColours = colours == ofColours::sRGB;
  lastDecode = runConfined(request, pix);
  return lastDecode.end == ofDecodeEnd::decoded;
}
