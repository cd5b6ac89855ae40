#include "ofAppGlutWindow.h"

#include "ofBaseApp.h"
#include "ofConstants.h"
#include "ofEvents.h"
#include "ofFrameClock.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofSystemUI.h"
#include "ofUtils.h"

#include <GL/freeglut.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// The frame loop's and input's state: what constructing a window object starts afresh.
struct GlutLoopState {
  int windowMode = OF_MODE_WINDOWED;
  bool bNewScreenMode = true;  // a window-mode change waits for the next frame
  float timeThen = 0;          // elapsed seconds at the end of the last frame
  int nFrameCount = 0;
  int buttonInUse = 0;  // the last mouse button pressed or released
  bool bEnableSetupScreen = true;
  bool bFrameRateSet = false;
  int millisForFrame = 0;
  int prevMillis = 0;  // elapsed milliseconds at the end of the last idle pass
  float frameRate = 60.0f;
  double lastFrameTime = 0.0;
  int requestedWidth = 0, requestedHeight = 0;  // the size leaving fullscreen returns to
  int nonFullScreenX = -1, nonFullScreenY = -1;  // the position entering fullscreen left
  int nFramesSinceWindowResized = 0;
};

// One GLUT window per process: its state lives here, shared by the object and the static
// callbacks. A new window object resets the loop's state and keeps the size GLUT last
// reported and the application the callbacks drive.
static struct {
  GlutLoopState loop;
  int windowW = 0, windowH = 0;
  ofBaseApp* ofAppPtr = nullptr;  // not owned: the runner deletes it at exit
} glut;

ofAppGlutWindow::ofAppGlutWindow() {
  glut.loop = GlutLoopState();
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

  glut.loop.windowMode = screenMode;
  glut.loop.bNewScreenMode = true;

  if (glut.loop.windowMode == OF_MODE_GAME) {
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
    glut.loop.requestedWidth = glutGet(GLUT_WINDOW_WIDTH);
    glut.loop.requestedHeight = glutGet(GLUT_WINDOW_HEIGHT);
  }

  glut.windowW = glutGet(GLUT_WINDOW_WIDTH);
  glut.windowH = glutGet(GLUT_WINDOW_HEIGHT);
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
  glut.loop.nFramesSinceWindowResized = 0;
}

void ofAppGlutWindow::runAppViaInfiniteLoop(ofBaseApp* appPtr) {
  startApp(appPtr);
  glutMainLoop();
}

void ofAppGlutWindow::startApp(ofBaseApp* appPtr) {
  static ofEventArgs voidEventArgs;
  glut.ofAppPtr = appPtr;
  if (glut.ofAppPtr != nullptr) {
    glut.ofAppPtr->setup();
    glut.ofAppPtr->update();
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
  glut.loop.requestedWidth = w;
  glut.loop.requestedHeight = h;
}

int ofAppGlutWindow::getFrameNum() {
  return glut.loop.nFrameCount;
}

float ofAppGlutWindow::getFrameRate() {
  return glut.loop.frameRate;
}

double ofAppGlutWindow::getLastFrameTime() {
  return glut.loop.lastFrameTime;
}

ofPoint ofAppGlutWindow::getWindowPosition() {
  return ofPoint(float(glutGet(GLUT_WINDOW_X)), float(glutGet(GLUT_WINDOW_Y)), 0);
}

ofPoint ofAppGlutWindow::getWindowSize() {
  return ofPoint(float(glut.windowW), float(glut.windowH), 0);
}

ofPoint ofAppGlutWindow::getScreenSize() {
  return ofPoint(float(glutGet(GLUT_SCREEN_WIDTH)), float(glutGet(GLUT_SCREEN_HEIGHT)), 0);
}

void ofAppGlutWindow::setFrameRate(float rate) {
  // Zero turns pacing off rather than asking for an endless frame.
  if (rate == 0.0f) {
    glut.loop.bFrameRateSet = false;
    return;
  }
  glut.loop.bFrameRateSet = true;
  glut.loop.millisForFrame = ofMillisForFrame(rate);
  glut.loop.frameRate = rate;
}

void ofAppGlutWindow::setWindowTitle(std::string title) {
  glutSetWindowTitle(title.c_str());
}

int ofAppGlutWindow::getWindowMode() {
  return glut.loop.windowMode;
}

void ofAppGlutWindow::setFullscreen(bool fullscreen) {
  if (glut.loop.windowMode == OF_MODE_GAME) return;
  const int wanted = fullscreen ? OF_MODE_FULLSCREEN : OF_MODE_WINDOWED;
  if (glut.loop.windowMode == wanted) return;
  glut.loop.windowMode = wanted;
  glut.loop.bNewScreenMode = true;
}

void ofAppGlutWindow::toggleFullscreen() {
  if (glut.loop.windowMode == OF_MODE_GAME) return;
  glut.loop.windowMode = glut.loop.windowMode == OF_MODE_WINDOWED ? OF_MODE_FULLSCREEN : OF_MODE_WINDOWED;
  glut.loop.bNewScreenMode = true;
}

void ofAppGlutWindow::enableSetupScreen() {
  glut.loop.bEnableSetupScreen = true;
}

void ofAppGlutWindow::disableSetupScreen() {
  glut.loop.bEnableSetupScreen = false;
}

// ---------------------------------------------------------------- frame loop

// Applies a window-mode change asked for since the last frame; game mode never changes.
static void applyPendingScreenMode() {
  if (glut.loop.windowMode == OF_MODE_GAME || !glut.loop.bNewScreenMode) return;
  if (glut.loop.windowMode == OF_MODE_FULLSCREEN) {
    glut.loop.nonFullScreenX = glutGet(GLUT_WINDOW_X);
    glut.loop.nonFullScreenY = glutGet(GLUT_WINDOW_Y);
    glutFullScreen();
    ofHideSystemUI();
  } else if (glut.loop.windowMode == OF_MODE_WINDOWED) {
    glutReshapeWindow(glut.loop.requestedWidth, glut.loop.requestedHeight);
    // Before the first frame there is no fullscreen position to come back from.
    if (glut.loop.nFrameCount > 0) glutPositionWindow(glut.loop.nonFullScreenX, glut.loop.nonFullScreenY);
    ofRestoreSystemUI();
  }
  glut.loop.bNewScreenMode = false;
}

static void clearToBackground(const float* bgColor) {
  glClearColor(bgColor[0], bgColor[1], bgColor[2], bgColor[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ofAppGlutWindow::display() {
  static ofEventArgs voidEventArgs;

  applyPendingScreenMode();
  // The loads before this frame are done; a child kept waiting for more would slow it.
  ofEndWaitingDecoder();

  glViewport(0, 0, glut.windowW, glut.windowH > 0 ? glut.windowH : 1);

  const float* bgColor = ofBgColorPtr();
  const bool bClearAuto = ofbClearBg();

  // The first three frames are always cleared, so a window never shows uninitialised memory.
  if (bClearAuto || glut.loop.nFrameCount < 3) clearToBackground(bgColor);

  if (glut.loop.bEnableSetupScreen) ofSetupScreen();

  if (glut.ofAppPtr != nullptr) glut.ofAppPtr->draw();
  ofEvents.draw.notify(nullptr, voidEventArgs);

  // Without auto-clear, a fresh or resized window would show stale buffers: its first
  // three frames show only the background.
  if (!bClearAuto && glut.loop.nFramesSinceWindowResized < 3) clearToBackground(bgColor);

  glutSwapBuffers();
  glut.loop.nFramesSinceWindowResized++;

  const float timeNow = ofGetElapsedTimef();
  const double frameSeconds = double(timeNow - glut.loop.timeThen);
  glut.loop.frameRate = ofSmoothedFrameRate(glut.loop.frameRate, frameSeconds);
  glut.loop.lastFrameTime = frameSeconds;
  glut.loop.timeThen = timeNow;

  glut.loop.nFrameCount++;
}

void ofAppGlutWindow::idle_cb() {
  static ofEventArgs voidEventArgs;

  // Pacing starts after the first frame, so the window shows as early as it can.
  if (glut.loop.nFrameCount != 0 && glut.loop.bFrameRateSet) {
    const int sinceLastPass = ofGetElapsedTimeMillis() - glut.loop.prevMillis;
    const int sleepMicros = ofPacingSleepMicros(sinceLastPass, glut.loop.millisForFrame);
    if (sleepMicros >= 0) usleep(useconds_t(sleepMicros));
  }
  glut.loop.prevMillis = ofGetElapsedTimeMillis();

  if (glut.ofAppPtr != nullptr) glut.ofAppPtr->update();
  ofEvents.update.notify(nullptr, voidEventArgs);

  glutPostRedisplay();
}

// ---------------------------------------------------------------- input dispatch

void ofAppGlutWindow::resize_cb(int w, int h) {
  static ofResizeEventArgs resizeEventArgs;
  glut.windowW = w;
  glut.windowH = h;
  if (glut.ofAppPtr != nullptr) glut.ofAppPtr->windowResized(w, h);
  resizeEventArgs.width = w;
  resizeEventArgs.height = h;
  ofEvents.windowResized.notify(nullptr, resizeEventArgs);
  glut.loop.nFramesSinceWindowResized = 0;
}

// Hands a key press to the application and then to the keyPressed channel.
static void dispatchKeyPressed(int key, ofKeyEventArgs& keyEventArgs) {
  if (glut.ofAppPtr != nullptr) glut.ofAppPtr->keyPressed(key);
  keyEventArgs.key = key;
  ofEvents.keyPressed.notify(nullptr, keyEventArgs);
}

// Hands a key release to the application and then to the keyReleased channel.
static void dispatchKeyReleased(int key, ofKeyEventArgs& keyEventArgs) {
  if (glut.ofAppPtr != nullptr) glut.ofAppPtr->keyReleased(key);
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

// Mouse input waits for the first frame: until then the application has nothing on screen
// to point at. Once it counts, the application's pointer position follows it.
static bool mouseInputReady(int x, int y) {
  if (glut.loop.nFrameCount <= 0) return false;
  if (glut.ofAppPtr != nullptr) {
    glut.ofAppPtr->mouseX = x;
    glut.ofAppPtr->mouseY = y;
  }
  return true;
}

// Fills a callback's mouse record with the position and notifies the channel with it.
static void notifyMouse(ofEvent<ofMouseEventArgs>& channel, ofMouseEventArgs& mouseEventArgs, int x, int y) {
  mouseEventArgs.x = x;
  mouseEventArgs.y = y;
  channel.notify(nullptr, mouseEventArgs);
}

// Hands a button press to the application and then to the mousePressed channel.
static void dispatchMousePressed(int x, int y, int button, ofMouseEventArgs& mouseEventArgs) {
  if (glut.ofAppPtr != nullptr) glut.ofAppPtr->mousePressed(x, y, button);
  mouseEventArgs.button = button;
  notifyMouse(ofEvents.mousePressed, mouseEventArgs, x, y);
}

// Hands a button release to the application, in both its forms, and then to the mouseReleased channel.
static void dispatchMouseReleased(int x, int y, int button, ofMouseEventArgs& mouseEventArgs) {
  if (glut.ofAppPtr != nullptr) {
    glut.ofAppPtr->mouseReleased(x, y, button);
    glut.ofAppPtr->mouseReleased();
  }
  mouseEventArgs.button = button;
  notifyMouse(ofEvents.mouseReleased, mouseEventArgs, x, y);
}

// Hands a move with a button held to the application and then to the mouseDragged
// channel, with the button last pressed or released.
static void dispatchMouseDragged(int x, int y, ofMouseEventArgs& mouseEventArgs) {
  if (glut.ofAppPtr != nullptr) glut.ofAppPtr->mouseDragged(x, y, glut.loop.buttonInUse);
  mouseEventArgs.button = glut.loop.buttonInUse;
  notifyMouse(ofEvents.mouseDragged, mouseEventArgs, x, y);
}

// Hands a move with no button held to the application and then to the mouseMoved
// channel; its record's button is never written, so it stays 0.
static void dispatchMouseMoved(int x, int y, ofMouseEventArgs& mouseEventArgs) {
  if (glut.ofAppPtr != nullptr) glut.ofAppPtr->mouseMoved(x, y);
  notifyMouse(ofEvents.mouseMoved, mouseEventArgs, x, y);
}

void ofAppGlutWindow::mouse_cb(int button, int state, int x, int y) {
  static ofMouseEventArgs mouseEventArgs;
  if (!mouseInputReady(x, y)) return;
  if (state == GLUT_DOWN) {
    dispatchMousePressed(x, y, button, mouseEventArgs);
  } else if (state == GLUT_UP) {
    dispatchMouseReleased(x, y, button, mouseEventArgs);
  }
  glut.loop.buttonInUse = button;
}

void ofAppGlutWindow::motion_cb(int x, int y) {
  static ofMouseEventArgs mouseEventArgs;
  if (mouseInputReady(x, y)) dispatchMouseDragged(x, y, mouseEventArgs);
}

void ofAppGlutWindow::passive_motion_cb(int x, int y) {
  static ofMouseEventArgs mouseEventArgs;
  if (mouseInputReady(x, y)) dispatchMouseMoved(x, y, mouseEventArgs);
}
