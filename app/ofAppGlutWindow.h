// The one window of the process, opened through GLUT, with its frame loop and input dispatch.
// GLUT allows one such window per process; its state lives in the window module, and
// constructing an ofAppGlutWindow resets that state.
#pragma once

#include "ofAppBaseWindow.h"

#include <string>

class ofAppGlutWindow : public ofAppBaseWindow {
public:
  ofAppGlutWindow();
  ~ofAppGlutWindow() override {}

  // Creates the window (or enters game mode) and its OpenGL context; a window-mode change waits for the first frame.
  void setupOpenGL(int w, int h, int screenMode) override;
  // Registers the GLUT callbacks.
  void initializeWindow() override;
  // Starts the application and enters GLUT's main loop, which never returns.
  void runAppViaInfiniteLoop(ofBaseApp* appPtr) override;
  // Points the callbacks at appPtr (null is allowed), calls its setup and update and notifies
  // the setup and update channels. runAppViaInfiniteLoop starts with this; a program that
  // steps GLUT itself with glutMainLoopEvent calls it alone.
  static void startApp(ofBaseApp* appPtr);

  void hideCursor() override;
  void showCursor() override;

  void setWindowPosition(int x, int y) override;
  // Reshapes at once and makes w by h the size that leaving fullscreen returns to.
  void setWindowShape(int w, int h) override;

  int getFrameNum() override;
  float getFrameRate() override;
  double getLastFrameTime() override;

  ofPoint getWindowPosition() override;
  // The size the reshape callback last reported, not a live query.
  ofPoint getWindowSize() override;
  ofPoint getScreenSize() override;

  // Paces frames to rate per second; 0 turns pacing off and keeps the measured rate.
  void setFrameRate(float rate) override;
  void setWindowTitle(std::string title) override;

  int getWindowMode() override;

  // Fullscreen requests only record the wish; the next frame applies it. Game mode refuses both.
  void setFullscreen(bool fullscreen) override;
  void toggleFullscreen() override;

  void enableSetupScreen() override;
  void disableSetupScreen() override;

  // Ends the process with status 0; the runner's exit hook runs on the way out.
  static void exitApp();

  // GLUT callbacks: one frame, one idle pass, and the input events.
  static void display();
  static void idle_cb();
  static void mouse_cb(int button, int state, int x, int y);
  static void motion_cb(int x, int y);
  static void passive_motion_cb(int x, int y);
  static void keyboard_cb(unsigned char key, int x, int y);
  static void keyboard_up_cb(unsigned char key, int x, int y);
  static void special_key_cb(int key, int x, int y);
  static void special_key_up_cb(int key, int x, int y);
  static void resize_cb(int w, int h);

  // When not empty at setupOpenGL, used as GLUT's display string in place of the fixed mode.
  std::string initDisplayString;
};
