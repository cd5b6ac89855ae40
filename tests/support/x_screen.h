// Looks at the X screen from outside the program under test, and drives it with xdotool.
#pragma once

#include "polling.h"

#include <gtest/gtest.h>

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

// Polls the screen until pixel (x, y) is near the colour; a failure naming the colour it
// showed after timeoutSeconds.
::testing::AssertionResult waitForScreenColour(int x, int y, const Rgb& colour,
                                               double timeoutSeconds = eventDeadlineSeconds);

// Where the inside of the program's window starts on the screen: the one top-level window
// that is mapped. Without a window manager GLUT leaves it at (-1, -1).
ScreenPoint windowOrigin();

// Waits until a top-level window is mapped; a failure after timeoutSeconds.
::testing::AssertionResult waitForWindow(double timeoutSeconds = eventDeadlineSeconds);

// Waits until no top-level window is mapped: a program an earlier test started may be
// gone while the X server has not yet taken its window down. A failure after timeoutSeconds.
::testing::AssertionResult waitForEmptyScreen(double timeoutSeconds = eventDeadlineSeconds);

// Saves a screenshot of the whole screen as a PNG.
void saveScreenshot(const std::string& path);

// The xdotool command that moves the pointer to a point of the screen.
std::string pointerTo(const ScreenPoint& point);

// Runs xdotool with the given arguments; returns its exit status.
int xdotool(const std::string& arguments);

// A key symbol that the keyboard map lacks, bound to a spare key code for as long as this
// lives. Left to itself, xdotool binds such a symbol just around its press and unbinds it
// at once; a program that reads the map only when the key arrives may by then read it
// unbound and see no key. Bound first (waiting until the server's map holds it), the
// symbol is typed like any other key.
class TemporaryKey {
public:
  explicit TemporaryKey(const char* keysymName);
  ~TemporaryKey();
  TemporaryKey(const TemporaryKey&) = delete;
  TemporaryKey& operator=(const TemporaryKey&) = delete;

private:
  int keycode_ = 0;
};
