// The viewer: three pictures shown one at a time over the whole window; a press inside
// the active region advances to the next, in a cycle of three; f toggles fullscreen.
#pragma once

#include "ofBaseApp.h"
#include "ofImage.h"

class testApp : public ofBaseApp {
public:
  void setup() override;
  void update() override;
  void draw() override;

  void keyPressed(int key) override;
  void keyReleased(int key) override;
  void mouseMoved(int x, int y) override;
  void mouseDragged(int x, int y, int button) override;
  void mousePressed(int x, int y, int button) override;
  void mouseReleased(int x, int y, int button) override;
  void windowResized(int w, int h) override;

  ~testApp() override;

  ofImage myImage;   // shown while counter is 0
  ofImage myImage2;  // shown while counter is 1
  ofImage myImage3;  // shown otherwise
  int counter;       // which picture draw shows; first set in setup
};
