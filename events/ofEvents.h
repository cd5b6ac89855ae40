// The core event channels that mirror the application callbacks, and their argument records.
#pragma once

#include "ofEventUtils.h"

class ofEventArgs {};

class ofKeyEventArgs {
public:
  int key = 0;
};

class ofMouseEventArgs {
public:
  int x = 0;
  int y = 0;
  int button = 0;
};

class ofResizeEventArgs {
public:
  int width = 0;
  int height = 0;
};

// A block of audio samples; nothing in the runtime fills one yet.
class ofAudioEventArgs {
public:
  float* buffer = nullptr;
  int bufferSize = 0;
  int nChannels = 0;
};

// Each channel is notified right after the application operation of the same name, with or without an application.
class ofCoreEvents {
public:
  ofEvent<ofEventArgs> setup;
  ofEvent<ofEventArgs> update;
  ofEvent<ofEventArgs> draw;
  ofEvent<ofEventArgs> exit;
  ofEvent<ofResizeEventArgs> windowResized;
  ofEvent<ofKeyEventArgs> keyPressed;
  ofEvent<ofKeyEventArgs> keyReleased;
  ofEvent<ofMouseEventArgs> mouseMoved;
  ofEvent<ofMouseEventArgs> mouseDragged;
  ofEvent<ofMouseEventArgs> mousePressed;
  ofEvent<ofMouseEventArgs> mouseReleased;
  ofEvent<ofAudioEventArgs> audioReceived;
  ofEvent<ofAudioEventArgs> audioRequested;
};

extern ofCoreEvents ofEvents;
