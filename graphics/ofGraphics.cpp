#include "ofGraphics.h"

#include <algorithm>
#include <cmath>

static float bgColor[4] = {0, 0, 0, 0};
static bool bUsingArbTex = true;
static bool bBakgroundAuto = true;
static int cornerMode = OF_RECT_CORNER;
ofStyle currentStyle;

// The runner's window size accessors, once it has a window: graphics sits below the
// application runtime and asks for the size through these.
static int noScreen() {
  return 0;
}
static int (*screenWidth)() = noScreen;
static int (*screenHeight)() = noScreen;

void ofSetScreenSizeSource(int (*width)(), int (*height)()) {
  screenWidth = width;
  screenHeight = height;
}

int ofGetRectMode() {
  return cornerMode;
}

bool ofGetUsingArbTex() {
  return bUsingArbTex;
}

bool ofbClearBg() {
  return bBakgroundAuto;
}

float* ofBgColorPtr() {
  return bgColor;
}

void ofSetRectMode(int mode) {
  cornerMode = mode;
}

void ofEnableArbTex() {
  bUsingArbTex = true;
}

void ofDisableArbTex() {
  bUsingArbTex = false;
}

void ofSetBackgroundAuto(bool bAuto) {
  bBakgroundAuto = bAuto;
}

void ofSetupScreen() {
  const float w = float(screenWidth());
  const float h = float(screenHeight());

  // The distance at which a 60-degree vertical field of view covers exactly h units of z = 0.
  const float halfH = 0.5f * h;
  const float dist = halfH / tanf(0.5235988f);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(60.0, double(w / h), double(dist / 10.0f), double(dist * 10.0f));

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const float halfW = 0.5f * w;
  gluLookAt(halfW, halfH, dist, halfW, halfH, 0.0, 0.0, 1.0, 0.0);

  // Flip y so it grows downwards from the top-left corner.
  glScalef(1, -1, 1);
  glTranslatef(0, float(-screenHeight()), 0);
}

void ofSetColor(int r, int g, int b, int a) {
  const int channels[4] = {r, g, b, a};
  float clamped[4];
  for (int i = 0; i < 4; i++) {
    const float c = float(channels[i]) / 255.0f;
    clamped[i] = c >= 1.0f ? 1.0f : std::max(0.0f, c);
  }
  currentStyle.color.r = clamped[0] * 255.0f;
  currentStyle.color.g = clamped[1] * 255.0f;
  currentStyle.color.b = clamped[2] * 255.0f;
  currentStyle.color.a = clamped[3] * 255.0f;
  glColor4f(clamped[0], clamped[1], clamped[2], clamped[3]);
}

void ofBackground(int r, int g, int b) {
  bgColor[0] = float(r) / 255.0f;
  bgColor[1] = float(g) / 255.0f;
  bgColor[2] = float(b) / 255.0f;
  bgColor[3] = 1.0f;
  // With auto-clear on, the frame loop clears to the new colour from the next frame.
  if (bBakgroundAuto) return;
  glClearColor(bgColor[0], bgColor[1], bgColor[2], bgColor[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ofSetupGraphicDefaults() {
  glEnableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);

  currentStyle.bSmoothing = false;

  glDisable(GL_BLEND);
  currentStyle.bBlending = false;

  ofBackground(200, 200, 200);
  ofSetColor(255, 255, 255, 255);
}
