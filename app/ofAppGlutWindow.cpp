#include "ofAppGlutWindow.h"

#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofConstants.h"
#include "ofEvents.h"
#include "ofFrameClock.h"
#include "ofGraphics.h"
#include "ofSystemUI.h"
#include "ofUtils.h"

#include <GL/freeglut.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// One GLUT window per process: its state lives here, shared by the object and the static callbacks.
static int windowMode;
static bool bNewScreenMode;
static float timeThen;
static int nFrameCount;
static int buttonInUse;
static bool bEnableSetupScreen;
static bool bFrameRateSet;
static int millisForFrame;
static int prevMillis;
static float frameRate;
static double lastFrameTime;
static int requestedWidth, requestedHeight;
static int nonFullScreenX, nonFullScreenY;
static int windowW, windowH;
static ofBaseApp* ofAppPtr;
static int nFramesSinceWindowResized;

ofAppGlutWindow::ofAppGlutWindow() {
  windowMode = OF_MODE_WINDOWED;
  bNewScreenMode = true;
  timeThen = 0;
  nFrameCount = 0;
  buttonInUse = 0;
  bEnableSetupScreen = true;
  bFrameRateSet = false;
  millisForFrame = 0;
  prevMillis = 0;
  frameRate = 60.0f;
  lastFrameTime = 0.0;
  requestedWidth = 0;
  requestedHeight = 0;
  nonFullScreenX = -1;
  nonFullScreenY = -1;
  nFramesSinceWindowResized = 0;
}

void ofAppGlutWindow::setupOpenGL(int w, int h, int screenMode) {
  // GLUT gets a fixed program name; the process's own arguments are not its business.
  static char programName[] = "vitrine";
  char* argv[] = {programName, nullptr};
  int argc = 1;
  glutInit(&argc, argv);

  if (!initDisplayString.empty()) {
    glutInitDisplayString(initDisplayString.c_str());
  } else {
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_ALPHA | GLUT_DEPTH);
  }

  windowMode = screenMode;
  bNewScreenMode = true;

  if (windowMode == OF_MODE_GAME) {
    char gameModeString[64];
    snprintf(gameModeString, sizeof gameModeString, "%dx%d:%d@%d", w, h, 32, 60);
    glutGameModeString(gameModeString);
    if (!glutGameModeGet(GLUT_GAME_MODE_POSSIBLE)) {
      ofLog(OF_LOG_ERROR, "game mode error: selected format (%s) not available \n", gameModeString);
    }
    glutEnterGameMode();
  } else {
    glutInitWindowSize(w, h);
    glutCreateWindow("");
    ofSetupGraphicDefaults();
    requestedWidth = glutGet(GLUT_WINDOW_WIDTH);
    requestedHeight = glutGet(GLUT_WINDOW_HEIGHT);
  }

  windowW = glutGet(GLUT_WINDOW_WIDTH);
  windowH = glutGet(GLUT_WINDOW_HEIGHT);
}

void ofAppGlutWindow::initializeWindow() {
  glutMouseFunc(mouse_cb);
  glutMotionFunc(motion_cb);
  glutPassiveMotionFunc(passive_motion_cb);
  glutIdleFunc(idle_cb);
  glutDisplayFunc(display);
  glutKeyboardFunc(keyboard_cb);
  glutKeyboardUpFunc(keyboard_up_cb);
  glutSpecialFunc(special_key_cb);
  glutSpecialUpFunc(special_key_up_cb);
  glutReshapeFunc(resize_cb);
  nFramesSinceWindowResized = 0;
}

void ofAppGlutWindow::runAppViaInfiniteLoop(ofBaseApp* appPtr) {
  startApp(appPtr);
  glutMainLoop();
}

void ofAppGlutWindow::startApp(ofBaseApp* appPtr) {
  static ofEventArgs voidEventArgs;
  ofAppPtr = appPtr;
  if (ofAppPtr != nullptr) {
    ofAppPtr->setup();
    ofAppPtr->update();
  }
  ofEvents.setup.notify(nullptr, voidEventArgs);
  ofEvents.update.notify(nullptr, voidEventArgs);
}

void ofAppGlutWindow::exitApp() {
  ofLog(OF_LOG_VERBOSE, "GLUT OF app is being terminated!");
  exit(0);
}

// ---------------------------------------------------------------- window queries and requests

void ofAppGlutWindow::hideCursor() {
  glutSetCursor(GLUT_CURSOR_NONE);
}

void ofAppGlutWindow::showCursor() {
  glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
}

void ofAppGlutWindow::setWindowPosition(int x, int y) {
  glutPositionWindow(x, y);
}

void ofAppGlutWindow::setWindowShape(int w, int h) {
  glutReshapeWindow(w, h);
  requestedWidth = w;
  requestedHeight = h;
}

int ofAppGlutWindow::getFrameNum() {
  return nFrameCount;
}

float ofAppGlutWindow::getFrameRate() {
  return frameRate;
}

double ofAppGlutWindow::getLastFrameTime() {
  return lastFrameTime;
}

ofPoint ofAppGlutWindow::getWindowPosition() {
  return ofPoint(float(glutGet(GLUT_WINDOW_X)), float(glutGet(GLUT_WINDOW_Y)), 0);
}

ofPoint ofAppGlutWindow::getWindowSize() {
  return ofPoint(float(windowW), float(windowH), 0);
}

ofPoint ofAppGlutWindow::getScreenSize() {
  return ofPoint(float(glutGet(GLUT_SCREEN_WIDTH)), float(glutGet(GLUT_SCREEN_HEIGHT)), 0);
}

void ofAppGlutWindow::setFrameRate(float rate) {
  // Zero turns pacing off rather than asking for an endless frame.
  if (rate == 0.0f) {
    bFrameRateSet = false;
    return;
  }
  bFrameRateSet = true;
  millisForFrame = ofMillisForFrame(rate);
  frameRate = rate;
}

void ofAppGlutWindow::setWindowTitle(std::string title) {
  glutSetWindowTitle(title.c_str());
}

int ofAppGlutWindow::getWindowMode() {
  return windowMode;
}

void ofAppGlutWindow::setFullscreen(bool fullscreen) {
  if (windowMode == OF_MODE_GAME) return;
  const int wanted = fullscreen ? OF_MODE_FULLSCREEN : OF_MODE_WINDOWED;
  if (windowMode == wanted) return;
  windowMode = wanted;
  bNewScreenMode = true;
}

void ofAppGlutWindow::toggleFullscreen() {
  if (windowMode == OF_MODE_GAME) return;
  windowMode = windowMode == OF_MODE_WINDOWED ? OF_MODE_FULLSCREEN : OF_MODE_WINDOWED;
  bNewScreenMode = true;
}

void ofAppGlutWindow::enableSetupScreen() {
  bEnableSetupScreen = true;
}

void ofAppGlutWindow::disableSetupScreen() {
  bEnableSetupScreen = false;
}

// ---------------------------------------------------------------- frame loop

// Applies a window-mode change asked for since the last frame; game mode never changes.
static void applyPendingScreenMode() {
  if (windowMode == OF_MODE_GAME || !bNewScreenMode) return;
  if (windowMode == OF_MODE_FULLSCREEN) {
    nonFullScreenX = glutGet(GLUT_WINDOW_X);
    nonFullScreenY = glutGet(GLUT_WINDOW_Y);
    glutFullScreen();
    ofHideSystemUI();
  } else if (windowMode == OF_MODE_WINDOWED) {
    glutReshapeWindow(requestedWidth, requestedHeight);
    // Before the first frame there is no fullscreen position to come back from.
    if (nFrameCount > 0) glutPositionWindow(nonFullScreenX, nonFullScreenY);
    ofRestoreSystemUI();
  }
  bNewScreenMode = false;
}

static void clearToBackground(const float* bgColor) {
  glClearColor(bgColor[0], bgColor[1], bgColor[2], bgColor[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ofAppGlutWindow::display() {
  static ofEventArgs voidEventArgs;

  applyPendingScreenMode();

  const int height = ofGetHeight();
  glViewport(0, 0, ofGetWidth(), height > 0 ? height : 1);

  const float* bgColor = ofBgColorPtr();
  const bool bClearAuto = ofbClearBg();

  // The first three frames are always cleared, so a window never shows uninitialised memory.
  if (bClearAuto || nFrameCount < 3) clearToBackground(bgColor);

  if (bEnableSetupScreen) ofSetupScreen();

  if (ofAppPtr != nullptr) ofAppPtr->draw();
  ofEvents.draw.notify(nullptr, voidEventArgs);

  // Without auto-clear, a fresh or resized window would show stale buffers: its first
  // three frames show only the background.
  if (!bClearAuto && nFramesSinceWindowResized < 3) clearToBackground(bgColor);

  glutSwapBuffers();
  nFramesSinceWindowResized++;

  const float timeNow = ofGetElapsedTimef();
  const double frameSeconds = double(timeNow - timeThen);
  frameRate = ofSmoothedFrameRate(frameRate, frameSeconds);
  lastFrameTime = frameSeconds;
  timeThen = timeNow;

  nFrameCount++;
}

void ofAppGlutWindow::idle_cb() {
  static ofEventArgs voidEventArgs;

  // Pacing starts after the first frame, so the window shows as early as it can.
  if (nFrameCount != 0 && bFrameRateSet) {
    const int sleepMicros = ofPacingSleepMicros(ofGetElapsedTimeMillis() - prevMillis, millisForFrame);
    if (sleepMicros >= 0) usleep(useconds_t(sleepMicros));
  }
  prevMillis = ofGetElapsedTimeMillis();

  if (ofAppPtr != nullptr) ofAppPtr->update();
  ofEvents.update.notify(nullptr, voidEventArgs);

  glutPostRedisplay();
}

// ---------------------------------------------------------------- input dispatch

void ofAppGlutWindow::resize_cb(int w, int h) {
  static ofResizeEventArgs resizeEventArgs;
  windowW = w;
  windowH = h;
  if (ofAppPtr != nullptr) ofAppPtr->windowResized(w, h);
  resizeEventArgs.width = w;
  resizeEventArgs.height = h;
  ofEvents.windowResized.notify(nullptr, resizeEventArgs);
  nFramesSinceWindowResized = 0;
}

// Hands a key press to the application and then to the keyPressed channel.
static void dispatchKeyPressed(int key, ofKeyEventArgs& keyEventArgs) {
  if (ofAppPtr != nullptr) ofAppPtr->keyPressed(key);
  keyEventArgs.key = key;
  ofEvents.keyPressed.notify(nullptr, keyEventArgs);
}

// Hands a key release to the application and then to the keyReleased channel.
static void dispatchKeyReleased(int key, ofKeyEventArgs& keyEventArgs) {
  if (ofAppPtr != nullptr) ofAppPtr->keyReleased(key);
  keyEventArgs.key = key;
  ofEvents.keyReleased.notify(nullptr, keyEventArgs);
}

void ofAppGlutWindow::keyboard_cb(unsigned char key, int, int) {
  static ofKeyEventArgs keyEventArgs;
  dispatchKeyPressed(key, keyEventArgs);
  // The application and the listeners see Escape before the program ends.
  if (key == OF_KEY_ESC) exitApp();
}

void ofAppGlutWindow::keyboard_up_cb(unsigned char key, int, int) {
  static ofKeyEventArgs keyEventArgs;
  dispatchKeyReleased(key, keyEventArgs);
}

void ofAppGlutWindow::special_key_cb(int key, int, int) {
  static ofKeyEventArgs keyEventArgs;
  dispatchKeyPressed(key | OF_KEY_MODIFIER, keyEventArgs);
}

void ofAppGlutWindow::special_key_up_cb(int key, int, int) {
  static ofKeyEventArgs keyEventArgs;
  dispatchKeyReleased(key | OF_KEY_MODIFIER, keyEventArgs);
}

// Mouse input waits for the first frame: until then the application has nothing on screen to point at.
static bool mouseInputReady(int x, int y) {
  if (nFrameCount <= 0) return false;
  if (ofAppPtr != nullptr) {
    ofAppPtr->mouseX = x;
    ofAppPtr->mouseY = y;
  }
  return true;
}

void ofAppGlutWindow::mouse_cb(int button, int state, int x, int y) {
  static ofMouseEventArgs mouseEventArgs;
  if (!mouseInputReady(x, y)) return;

  if (state == GLUT_DOWN) {
    if (ofAppPtr != nullptr) ofAppPtr->mousePressed(x, y, button);
    mouseEventArgs.x = x;
    mouseEventArgs.y = y;
    mouseEventArgs.button = button;
    ofEvents.mousePressed.notify(nullptr, mouseEventArgs);
  } else if (state == GLUT_UP) {
    if (ofAppPtr != nullptr) {
      ofAppPtr->mouseReleased(x, y, button);
      ofAppPtr->mouseReleased();
    }
    mouseEventArgs.x = x;
    mouseEventArgs.y = y;
    mouseEventArgs.button = button;
    ofEvents.mouseReleased.notify(nullptr, mouseEventArgs);
  }
  buttonInUse = button;
}

void ofAppGlutWindow::motion_cb(int x, int y) {
  static ofMouseEventArgs mouseEventArgs;
  if (!mouseInputReady(x, y)) return;
  if (ofAppPtr != nullptr) ofAppPtr->mouseDragged(x, y, buttonInUse);
  mouseEventArgs.x = x;
  mouseEventArgs.y = y;
  mouseEventArgs.button = buttonInUse;
  ofEvents.mouseDragged.notify(nullptr, mouseEventArgs);
}

void ofAppGlutWindow::passive_motion_cb(int x, int y) {
  static ofMouseEventArgs mouseEventArgs;
  if (!mouseInputReady(x, y)) return;
  if (ofAppPtr != nullptr) ofAppPtr->mouseMoved(x, y);
  mouseEventArgs.x = x;
  mouseEventArgs.y = y;
  ofEvents.mouseMoved.notify(nullptr, mouseEventArgs);
}
