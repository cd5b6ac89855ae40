// Shared records and the small interfaces that drawables, images and textures implement.
#pragma once

class ofTexture;

// A point of three floats, also addressable as the array v.
class ofPoint {
public:
  ofPoint(float px = 0, float py = 0, float pz = 0) : x(px), y(py), z(pz) {}
  virtual ~ofPoint() {}

  union {
    struct {
      float x, y, z;
    };
    float v[3];
  };
};

// Anything that can be drawn at a point or stretched into a rectangle.
class ofBaseDraws {
public:
  virtual ~ofBaseDraws() {}
  virtual void draw(float x, float y) = 0;
  virtual void draw(float x, float y, float w, float h) = 0;
  virtual float getHeight() = 0;
  virtual float getWidth() = 0;
  virtual void setAnchorPercent(float, float) {}
  virtual void setAnchorPoint(float, float) {}
  virtual void resetAnchor() {}
};

// Something that mirrors its content in a texture.
class ofBaseHasTexture {
public:
  virtual ~ofBaseHasTexture() {}
  virtual ofTexture& getTextureReference() = 0;
  virtual void setUseTexture(bool useTexture) = 0;
};

// Something that holds a pixel buffer in main memory.
class ofBaseHasPixels {
public:
  virtual ~ofBaseHasPixels() {}
  virtual unsigned char* getPixels() = 0;
};

// A picture: drawable, backed by pixels and by a texture.
class ofBaseImage : public ofBaseDraws, public ofBaseHasTexture, public ofBaseHasPixels {};
