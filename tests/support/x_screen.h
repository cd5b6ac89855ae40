// Looks at the X screen from outside the program under test, and drives it with xdotool.
#pragma once

#include <string>

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(const Rgb& other, int tolerance = 12) const;
};
std::string describe(const Rgb& colour);

struct ScreenPoint {
  int x = 0, y = 0;
};

// The screen's width and height in pixels.
ScreenPoint screenSize();
// Whether a point lies on the screen.
bool onTheScreen(int x, int y);

// The colour of one pixel of the root window, as a screenshot shows it. Throws
// std::out_of_range for a point off the screen.
Rgb screenPixel(int x, int y);

// Polls the screen until pixel (x, y) is near the colour, or timeoutSeconds pass.
bool waitForScreenColour(int x, int y, const Rgb& colour, double timeoutSeconds = 20);

// Where the inside of the program's window starts on the screen: the one top-level window
// that is mapped. Without a window manager GLUT leaves it at (-1, -1).
ScreenPoint windowOrigin();

// Waits until a top-level window is mapped; false after timeoutSeconds.
bool waitForWindow(double timeoutSeconds = 20);

// Saves a screenshot of the whole screen as a PNG.
void saveScreenshot(const std::string& path);

// The xdotool command that moves the pointer to a point of the screen.
std::string pointerTo(const ScreenPoint& point);

// Runs xdotool with the given arguments; returns its exit status.
int xdotool(const std::string& arguments);
