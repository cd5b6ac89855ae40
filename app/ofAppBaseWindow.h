// The window interface through which the runner drives one window. Every operation
// has a do-nothing default.
#pragma once

#include "ofTypes.h"

#include <string>

class ofBaseApp;

class ofAppBaseWindow {
public:
  virtual ~ofAppBaseWindow() {}

  // Width, height and screen mode; the runner calls this before initializeWindow, where the GLUT
  // window registers callbacks that need an existing window.
  virtual void setupOpenGL(int, int, int) {}
  virtual void initializeWindow() {}
  // The runner's last call: with this default it returns at once, and so does ofRunApp.
  virtual void runAppViaInfiniteLoop(ofBaseApp*) {}

  virtual void hideCursor() {}
  virtual void showCursor() {}

  virtual void setWindowPosition(int, int) {}
  virtual void setWindowShape(int, int) {}

  virtual int getFrameNum() { return 0; }
  virtual float getFrameRate() { return 0; }
  virtual double getLastFrameTime() { return 0.0; }

  virtual ofPoint getWindowPosition() { return ofPoint(); }
  // Width in x and height in y, which ofGetWidth and ofGetHeight cut to whole pixels.
  virtual ofPoint getWindowSize() { return ofPoint(); }
  virtual ofPoint getScreenSize() { return ofPoint(); }

  virtual void setFrameRate(float) {}
  virtual void setWindowTitle(std::string) {}

  virtual int getWindowMode() { return 0; }

  virtual void setFullscreen(bool) {}
  virtual void toggleFullscreen() {}

  virtual void enableSetupScreen() {}
  virtual void disableSetupScreen() {}
};
