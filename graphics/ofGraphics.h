// Process-wide drawing state and the pixel projection every frame draws in.
#pragma once

#include "ofConstants.h"

// A colour on the 0..255 scale.
class ofColor {
public:
  virtual ~ofColor() {}
  float r = 255.0f, g = 255.0f, b = 255.0f, a = 255.0f;
};

// The current drawing style.
class ofStyle {
public:
  virtual ~ofStyle() {}
  ofColor color;
  int windingRule = GLU_TESS_WINDING_ODD;
  int polyMode = 0;
  bool bFill = true;
  bool bBlending = false;
  bool bSmoothing = false;
  int circleResolution = 20;
  float lineWidth = 1.0f;
};

// The style that ofSetColor and ofSetupGraphicDefaults record into.
extern ofStyle currentStyle;

int ofGetRectMode();
bool ofGetUsingArbTex();
// Whether the frame loop clears to the background colour before every frame.
bool ofbClearBg();
// The background colour as red, green, blue, alpha floats; the pointer stays valid and current for the whole process.
float* ofBgColorPtr();

// Whether a drawing position names a rectangle's top-left corner (OF_RECT_CORNER) or its centre (OF_RECT_CENTER).
void ofSetRectMode(int mode);
// Whether textures may be rectangle textures where OpenGL offers them.
void ofEnableArbTex();
void ofDisableArbTex();
// Whether the frame loop clears to the background colour before every frame.
void ofSetBackgroundAuto(bool bAuto);

// Where ofSetupScreen asks for the size of the screen it maps: the runner points it at
// ofGetWidth and ofGetHeight when it sets up its window. Until then the size is 0 by 0.
void ofSetScreenSizeSource(int (*width)(), int (*height)());

// Sets the projection and model-view matrices so that the plane z = 0 maps one to
// one onto window pixels, origin at the top-left corner, y downwards.
void ofSetupScreen();

// Sets the current colour, each channel clamped to 0..255, in OpenGL and in currentStyle.
void ofSetColor(int r, int g, int b, int a);

// Sets the background colour (unclamped). With auto-clear off it also clears colour and depth at once.
void ofBackground(int r, int g, int b);

// Client arrays, blending, background and colour to their defaults; run once after the window is created.
void ofSetupGraphicDefaults();
