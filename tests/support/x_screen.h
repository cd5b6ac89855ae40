// Looks at the X screen from outside the program under test, and drives it with xdotool.
#pragma once

#include <functional>
#include <string>

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(const Rgb& other, int tolerance = 12) const;
};
std::string describe(const Rgb& colour);

// The colour of one pixel of the root window, as a screenshot shows it.
Rgb screenPixel(int x, int y);

// Polls the screen until pixel (x, y) is near the colour, or timeoutSeconds pass.
bool waitForScreenColour(int x, int y, const Rgb& colour, double timeoutSeconds = 20);

// Where the inside of the program's window starts on the screen: the one top-level window
// that is mapped. Without a window manager GLUT leaves it at (-1, -1).
struct ScreenPoint {
  int x = 0, y = 0;
};
ScreenPoint windowOrigin();

// Waits until a top-level window is mapped; false after timeoutSeconds.
bool waitForWindow(double timeoutSeconds = 20);

// Saves a screenshot of the whole screen as a PNG.
void saveScreenshot(const std::string& path);

// Runs xdotool with the given arguments; returns its exit status.
int xdotool(const std::string& arguments);
