// The desktop's own menu bar and dock around a fullscreen window. X11 has no such
// thing to hide (a fullscreen GLUT window already covers the screen), so these
// only record what was asked, for the window to be checked against.
#pragma once

enum class ofSystemUIMode {
  untouched,  // nothing asked yet
  normal,     // the desktop's UI shows
  allHidden,  // hidden for a fullscreen window
};

// Hides the desktop's UI; called on entering fullscreen.
void ofHideSystemUI();

// Brings the desktop's UI back; called on leaving fullscreen.
void ofRestoreSystemUI();

// What was last asked of the desktop's UI.
ofSystemUIMode ofGetSystemUIMode();
