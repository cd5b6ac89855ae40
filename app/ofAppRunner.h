// The runner: binds one application to one window and orders the start and the end of the process.
#pragma once

#include "ofAppBaseWindow.h"
#include "ofBaseApp.h"

// Stores the window (the caller keeps ownership) and lets it create its OpenGL window.
void ofSetupOpenGL(ofAppBaseWindow* window, int w, int h, int screenMode);

// Takes ownership of app (made with new; null is allowed), registers the exit hook and
// hands the application to the window's loop, which does not return.
void ofRunApp(ofBaseApp* app);

// The process-exit hook: shuts down the libraries modules started (the image decoder),
// calls the application's exit, notifies the exit channel and deletes the application.
void ofExitCallback();

// The window's current size in whole pixels; 0 while no window is set.
int ofGetWidth();
int ofGetHeight();

// Asks the window to switch between windowed and fullscreen display at its next frame.
void ofToggleFullscreen();
