/*
 * Keeps the last request in one process-wide variable; no call touches the desktop.
 */
#include "ofSystemUI.h"

static ofSystemUIMode systemUIMode = ofSystemUIMode::untouched;

void ofHideSystemUI() {
  systemUIMode = ofSystemUIMode::allHidden;
}

void ofRestoreSystemUI() {
  systemUIMode = ofSystemUIMode::normal;
}

ofSystemUIMode ofGetSystemUIMode() {
  return systemUIMode;
}
