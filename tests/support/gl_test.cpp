#include "gl_test.h"

#include "ofAppRunner.h"
#include "polling.h"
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
    // Lets the window map, so what a swap shows can be read back.
    processWindowEvents();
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
  window().setWindowShape(1024, 768);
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

Rgb readPixel(int x, int y) {
  unsigned char rgb[3] = {0, 0, 0};
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, ofGetHeight() - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  return Rgb{rgb[0], rgb[1], rgb[2]};
}

Rgb shownPixel(int x, int y) {
  glFinish();
  return screenPixel(glutGet(GLUT_WINDOW_X) + x, glutGet(GLUT_WINDOW_Y) + y);
}

void processWindowEvents() {
  glFinish();
  for (int i = 0; i < 20; i++) glutMainLoopEvent();
}

bool windowSettlesAt(int w, int h, bool withDisplayPasses) {
  return eventually(
      [&] {
        if (withDisplayPasses) ofAppGlutWindow::display();
        processWindowEvents();
        return ofGetWidth() == w && ofGetHeight() == h;
      },
      5, 10);
}
