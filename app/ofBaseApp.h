// The callback interface every application derives from. Every operation has an
// empty default, so an application overrides only what it needs.
#pragma once

class ofBaseApp {
public:
  ofBaseApp() {
    mouseY = 0;
    mouseX = 0;
  }
  virtual ~ofBaseApp() {}

  virtual void setup() {}
  virtual void update() {}
  virtual void draw() {}
  virtual void exit() {}

  virtual void windowResized(int, int) {}

  virtual void keyPressed(int) {}
  virtual void keyReleased(int) {}

  virtual void mouseMoved(int, int) {}
  virtual void mouseDragged(int, int, int) {}
  virtual void mousePressed(int, int, int) {}
  // On every release the window calls the three-argument form first, then this one.
  virtual void mouseReleased() {}
  virtual void mouseReleased(int, int, int) {}

  virtual void audioReceived(float*, int, int) {}
  virtual void audioRequested(float*, int, int) {}

  // Last known mouse position in window pixels; the window writes it just before each mouse call.
  int mouseX, mouseY;
};
