#include "x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

bool Rgb::near(const Rgb& other, int tolerance) const {
  return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
         std::abs(b - other.b) <= tolerance;
}

std::string describe(const Rgb& colour) {
  char text[48];
  snprintf(text, sizeof text, "(%d, %d, %d)", colour.r, colour.g, colour.b);
  return text;
}

// One connection for the whole test process.
static Display* display() {
  static Display* connection = XOpenDisplay(nullptr);
  if (connection == nullptr) throw std::runtime_error("cannot open the X display");
  return connection;
}

Rgb screenPixel(int x, int y) {
  Display* d = display();
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("XGetImage failed");
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return Rgb{int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)};
}

bool waitForScreenColour(int x, int y, const Rgb& colour, double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (screenPixel(x, y).near(colour)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The mapped top-level windows, newest last.
static std::vector<Window> mappedTopLevelWindows() {
  Display* d = display();
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> mapped;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return mapped;
  for (unsigned int i = 0; i < count; i++) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable)
      mapped.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return mapped;
}

ScreenPoint windowOrigin() {
  const std::vector<Window> windows = mappedTopLevelWindows();
  if (windows.empty()) throw std::runtime_error("no window is mapped");
  Display* d = display();
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, windows.back(), DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return ScreenPoint{x, y};
}

bool waitForWindow(double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!mappedTopLevelWindows().empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void saveScreenshot(const std::string& path) {
  const std::string command = "import -window root '" + path + "'";
  if (system(command.c_str()) != 0) throw std::runtime_error("screenshot failed: " + command);
}

int xdotool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments;
  return system(command.c_str());
}
