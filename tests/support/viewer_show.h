// The viewer's test shows: three small pictures made by fixtures/make-fixtures, each one
// colour with a top-left quarter of another, so one pixel tells which picture is shown.
#pragma once

#include "polling.h"
#include "x_screen.h"

#include <string>

struct ShowPicture {
  const char* file;
  Rgb base;     // most of the picture
  Rgb quarter;  // its top-left quarter
};

// In the order the viewer shows them: counter 0, 1, 2.
extern const ShowPicture showPictures[3];

// Where the viewer must start for ../../../data/ to be the show's data folder.
std::string showStartFolder(const std::string& show = "show");

// Which picture a colour sampled from the lower-right part of the window belongs to:
// 0, 1 or 2, or -1 for none of them.
int pictureWithBase(const Rgb& colour);

// The program's window on the screen, seen and driven from outside.
// A point of the window, in screen coordinates.
ScreenPoint onScreen(int x, int y);
// The colour of a window pixel as the screen shows it.
Rgb windowPixel(int x, int y);
// Which picture the window shows, judged at a point outside the top-left quarter at any size.
int shownPicture();
// Waits until the window shows the picture (or, for -1, none of them); a failure naming
// what it showed after timeoutSeconds.
::testing::AssertionResult waitForPicture(int picture, double timeoutSeconds = eventDeadlineSeconds);
// Moves the pointer to a point of the window and clicks the button there; xdotool's status.
int clickInWindow(int x, int y, int button = 1);
