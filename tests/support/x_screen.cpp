/*
 * Reads pixels and top-level windows through Xlib and sends input by running shell commands. The
 * Xlib functions share one connection, opened at first use, so callers need no setup call. The
 * waiting functions hand a condition to eventually() and turn its answer into a gtest result,
 * looking at the screen once more for the failure text. TemporaryKey edits the server's keyboard
 * map, which other X clients share, and unbinds its key when destroyed.
 */
#include "x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

// Each channel is compared on its own and the bound is inclusive: with a tolerance of 12, 243 is
// near 255 but 242 is not.
bool Rgb::near(const Rgb& other, int tolerance) const {
  return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
         std::abs(b - other.b) <= tolerance;
}

std::string describe(const Rgb& colour) {
  // Three ints of at most 11 characters, 6 of punctuation and the terminator need 40 bytes.
  char text[48];
  snprintf(text, sizeof text, "(%d, %d, %d)", colour.r, colour.g, colour.b);
  return text;
}

// One connection for the whole test process.
static Display* display() {
  // Initialised once, so a failed open is remembered too: later calls throw again without another
  // attempt.
  static Display* connection = XOpenDisplay(nullptr);
  if (connection == nullptr) {
    const char* name = getenv("DISPLAY");
    throw std::runtime_error(std::string("cannot open the X display ") + (name != nullptr ? name : "(DISPLAY unset)"));
  }
  return connection;
}

ScreenPoint screenSize() {
  Display* d = display();
  return ScreenPoint{DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

bool onTheScreen(int x, int y) {
  const ScreenPoint size = screenSize();
  return x >= 0 && y >= 0 && x < size.x && y < size.y;
}

Rgb screenPixel(int x, int y) {
  // Reading past the screen's edge is an X error, which ends the test process.
  if (!onTheScreen(x, y))
    throw std::out_of_range("(" + std::to_string(x) + ", " + std::to_string(y) + ") is off the screen");
  Display* d = display();
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("XGetImage failed");
  // The value is copied out first, because XDestroyImage frees the pixel data too.
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // Expects red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000 gives (255, 128,
  // 0).
  return Rgb{int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)};
}

// The time waited, for a failure's message.
static std::string after(double seconds) {
  // The cast drops the fraction, so 2.5 reads as "2 s".
  return " after " + std::to_string(int(seconds)) + " s";
}

::testing::AssertionResult waitForScreenColour(int x, int y, const Rgb& colour, double timeoutSeconds) {
  if (eventually([&] { return screenPixel(x, y).near(colour); }, timeoutSeconds))
    return ::testing::AssertionSuccess();
  // The colour reported is read afresh once the wait is over, not kept from the last poll.
  return ::testing::AssertionFailure() << "waiting for " << describe(colour) << " at (" << x << ", " << y
                                       << "): the screen showed " << describe(screenPixel(x, y)) << after(timeoutSeconds);
}

// The mapped top-level windows, newest last.
static std::vector<Window> mappedTopLevelWindows() {
  Display* d = display();
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> mapped;
  // A failed query gives an empty list, just as a screen without windows does.
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return mapped;
  // XQueryTree lists children from the bottom of the stack to the top, and the copy keeps that
  // order, so back() is the topmost mapped window.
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
  // A window's own (0, 0) lies inside its border, so this gives the start of its contents.
  XTranslateCoordinates(d, windows.back(), DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return ScreenPoint{x, y};
}

::testing::AssertionResult waitForWindow(double timeoutSeconds) {
  if (eventually([] { return !mappedTopLevelWindows().empty(); }, timeoutSeconds))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "waiting for a window to be mapped: none was" << after(timeoutSeconds);
}

::testing::AssertionResult waitForEmptyScreen(double timeoutSeconds) {
  if (eventually([] { return mappedTopLevelWindows().empty(); }, timeoutSeconds))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "waiting for the screen to be empty: " << mappedTopLevelWindows().size()
                                       << " windows were still mapped" << after(timeoutSeconds);
}

void saveScreenshot(const std::string& path) {
  // The quotes let the path hold spaces; import picks the image format from the path's extension.
  const std::string command = "import -window root '" + path + "'";
  if (system(command.c_str()) != 0) throw std::runtime_error("screenshot failed: " + command);
}

// Leaves out the program's name, so the text can be passed to xdotool() with further commands
// appended, such as "mousemove 10 20 click 1".
std::string pointerTo(const ScreenPoint& point) {
  return "mousemove " + std::to_string(point.x) + " " + std::to_string(point.y);
}

// The shell splits the arguments. The result is system()'s own status, where 0 means success and
// an exit code of 1 commonly appears as 256 on Linux.
int xdotool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments;
  return system(command.c_str());
}

// Binds one key code to one symbol (NoSymbol unbinds it); whether the server's map says so
// before the deadline.
static bool bindKeycode(int keycode, KeySym symbol) {
  Display* d = display();
  XChangeKeyboardMapping(d, keycode, 1, &symbol, 1);
  // Makes the server process the change before the map is first read back.
  XSync(d, False);
  return eventually([&] {
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(d, KeyCode(keycode), 1, &perCode);
    const bool same = map != nullptr && perCode > 0 && map[0] == symbol;
    if (map != nullptr) XFree(map);
    return same;
  });
}

TemporaryKey::TemporaryKey(const char* keysymName) {
  const KeySym symbol = XStringToKeysym(keysymName);
  if (symbol == NoSymbol) throw std::invalid_argument(std::string("no key symbol ") + keysymName);
  Display* d = display();
  int first = 0, last = 0, perCode = 0;
  XDisplayKeycodes(d, &first, &last);
  KeySym* map = XGetKeyboardMapping(d, KeyCode(first), last - first + 1, &perCode);
  // The highest key code with no symbol at all is spare.
  for (int code = last; code >= first && keycode_ == 0; code--) {
    // X key codes start at 8, so a keycode_ of 0 can mean that none has been found yet.
    bool empty = true;
    // The map holds perCode symbols for each code, counted from first: with first 8 and perCode 7,
    // code 10 starts at (10 - 8) * 7 = 14.
    for (int i = 0; i < perCode; i++) empty = empty && map[(code - first) * perCode + i] == NoSymbol;
    if (empty) keycode_ = code;
  }
  XFree(map);
  if (keycode_ == 0) throw std::runtime_error("the keyboard map has no spare key code");
  if (!bindKeycode(keycode_, symbol))
    throw std::runtime_error(std::string("the keyboard map never held ") + keysymName);
}

TemporaryKey::~TemporaryKey() {
  // Waits for the unbinding as well, so that the next lookup for a spare code can find this one
  // empty.
  bindKeycode(keycode_, NoSymbol);
}
