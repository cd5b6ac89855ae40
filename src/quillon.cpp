#include "testApp.h"

#include "ofAppRunner.h"

void testApp::setup() {
  // A picture that fails to load stays empty; the cycle still passes through it.
  myImage.loadImage("vistal3.jpg");
  myImage2.loadImage("vistal2.jpg");
  myImage3.loadImage("vistal1.jpg");
  counter = 0;
}

void testApp::update() {}

void testApp::draw() {
  ofImage& shown = counter == 0 ? myImage : counter == 1 ? myImage2 : myImage3;
  // Stretched over the whole window; the aspect ratio is not kept.
  shown.draw(0, 0, float(ofGetWidth()), float(ofGetHeight()));
}

void testApp::keyPressed(int key) {
  if (key == 'f') ofToggleFullscreen();
}

void testApp::keyReleased(int) {}

void testApp::mouseMoved(int, int) {}

void testApp::mouseDragged(int, int, int) {}

void testApp::mousePressed(int x, int y, int) {
  // The active region is fixed in window pixels from the top-left corner, whatever the window size.
  const bool inActiveRegion = x > 250 && x <= 1024 && y > 100 && y <= 749;
  if (!inActiveRegion) return;
  counter++;
  if (counter == 3) counter = 0;
}

void testApp::mouseReleased(int, int, int) {}

void testApp::windowResized(int, int) {}

testApp::~testApp() {}
