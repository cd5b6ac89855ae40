// The fixture of every test that needs OpenGL: the process's one GLUT window, opened
// at 1024x768 as the program opens it, with the window and graphics state fresh for each test.
#pragma once

#include "ofAppGlutWindow.h"
#include "x_screen.h"

#include <gtest/gtest.h>

class GlTest : public ::testing::Test {
protected:
  static void SetUpTestSuite();
  void SetUp() override;

  // The window the runner holds.
  static ofAppGlutWindow& window();

  // Makes the window module report a size, as GLUT's reshape callback does.
  static void reportWindowSize(int w, int h);
};

// The colour of a pixel of the back buffer, in window pixels from the top-left corner.
Rgb readPixel(int x, int y);

// The colour of a window pixel on the screen: what the last buffer swap showed.
Rgb shownPixel(int x, int y);

// Lets GLUT handle the events waiting for it (twenty rounds of its event loop).
void processWindowEvents();

// Pumps GLUT's events, running a display pass between rounds when asked, until the window
// module reports the size w by h; false if it does not within a few seconds.
bool windowSettlesAt(int w, int h, bool withDisplayPasses = false);
