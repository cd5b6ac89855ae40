#include "ofAppRunner.h"

#include "ofConstants.h"
#include "ofEvents.h"
#include "ofGraphics.h"
#include "ofLibraryShutdown.h"
#include "ofMath.h"
#include "ofPictureHeap.h"
#include "ofUtils.h"

#include <cstdlib>

ofEventArgs voidEventArgs;

static ofBaseApp* OFSAptr = nullptr;
static ofAppBaseWindow* window = nullptr;

void ofSetupOpenGL(ofAppBaseWindow* windowPtr, int w, int h, int screenMode) {
  // Before the window: the OpenGL driver's own buffers (the window's, the textures', the
  // compiled shaders') then come from the picture heap's huge pages too, a fault for each
  // huge page rather than for each small one, which is most of what making the window costs.
  ofPreparePictureMemory();
  window = windowPtr;
  ofSetScreenSizeSource(ofGetWidth, ofGetHeight);
  window->setupOpenGL(w, h, screenMode);
}

void ofRunApp(ofBaseApp* app) {
  OFSAptr = app;
  if (app != nullptr) {
    app->mouseX = 0;
    app->mouseY = 0;
  }
  // Registered after every global of the runtime exists, so it runs before their destructors.
  atexit(ofExitCallback);

  if (window == nullptr) {
    ofLog(OF_LOG_ERROR, "ofRunApp: no window to run in, call ofSetupOpenGL first");
    return;
  }
  window->initializeWindow();
  ofSeedRandom();
  ofResetElapsedTimeCounter();
  window->runAppViaInfiniteLoop(OFSAptr);
}

void ofExitCallback() {
  ofShutDownLibraries();
  if (OFSAptr != nullptr) OFSAptr->exit();
  ofEvents.exit.notify(nullptr, voidEventArgs);
  delete OFSAptr;
  OFSAptr = nullptr;
}

int ofGetWidth() {
  return window != nullptr ? int(window->getWindowSize().x) : 0;
}

int ofGetHeight() {
  return window != nullptr ? int(window->getWindowSize().y) : 0;
}

void ofToggleFullscreen() {
  if (window != nullptr) window->toggleFullscreen();
}
