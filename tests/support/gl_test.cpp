#include "gl_test.h"

#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofTexture.h"

#include <GL/freeglut.h>

ofAppGlutWindow& GlTest::window() {
  // Never destroyed: the runner keeps a pointer to it for the whole process.
  static ofAppGlutWindow* opened = nullptr;
  if (opened == nullptr) {
    opened = new ofAppGlutWindow;
    ofSetupOpenGL(opened, 1024, 768, OF_MODE_WINDOWED);
    opened->initializeWindow();
  }
  return *opened;
}

void GlTest::SetUpTestSuite() {
  window();
}

void GlTest::SetUp() {
  // Constructing a window object resets the window module's state for this test.
  ofAppGlutWindow fresh;
  ofAppGlutWindow::startApp(nullptr);
  reportWindowSize(1024, 768);

  ofSetBackgroundAuto(true);
  ofSetRectMode(OF_RECT_CORNER);
  ofEnableArbTex();
  ofEnableTextureEdgeHack();
  ofSetupGraphicDefaults();
  glViewport(0, 0, 1024, 768);
  ofSetupScreen();
}

void GlTest::reportWindowSize(int w, int h) {
  ofAppGlutWindow::resize_cb(w, h);
}

static Rgb readPixelFrom(GLenum buffer, int x, int y) {
  unsigned char rgb[3] = {0, 0, 0};
  glReadBuffer(buffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, ofGetHeight() - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  return Rgb{rgb[0], rgb[1], rgb[2]};
}

Rgb readPixel(int x, int y) {
  return readPixelFrom(GL_BACK, x, y);
}

Rgb readFrontPixel(int x, int y) {
  return readPixelFrom(GL_FRONT, x, y);
}

void processWindowEvents() {
  glFinish();
  for (int i = 0; i < 20; i++) glutMainLoopEvent();
}
