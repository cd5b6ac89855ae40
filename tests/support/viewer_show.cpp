/*
 * Tells which picture of the test show the viewer's window displays, and clicks in that window.
 * Window coordinates go through onScreen to screen coordinates, where a pixel is read or the
 * pointer placed. The colour read is matched against the base colours in showPictures, and the
 * index there is the picture's number throughout.
 */
#include "viewer_show.h"

#include "polling.h"

const ShowPicture showPictures[3] = {
    {"vistal3.jpg", {200, 40, 40}, {250, 220, 120}},
    {"vistal2.jpg", {40, 160, 70}, {20, 40, 160}},
    {"vistal1.jpg", {40, 70, 190}, {240, 240, 240}},
};

std::string showStartFolder(const std::string& show) {
  return std::string(FIXTURES) + "/" + show + "/a/b/c";
}

// The first match wins, so the base colours must stay farther apart than the tolerance; -1 means
// that none is near.
int pictureWithBase(const Rgb& colour) {
  for (int i = 0; i < 3; i++)
    if (colour.near(showPictures[i].base, 16)) return i;
  return -1;
}

ScreenPoint onScreen(int x, int y) {
  // Asked for at each call, so a window that has moved is still found.
  const ScreenPoint origin = windowOrigin();
  return ScreenPoint{origin.x + x, origin.y + y};
}

Rgb windowPixel(int x, int y) {
  const ScreenPoint p = onScreen(x, y);
  return screenPixel(p.x, p.y);
}

int shownPicture() {
  // This point must lie in the part of the picture that has its base colour.
  return pictureWithBase(windowPixel(1000, 740));
}

::testing::AssertionResult waitForPicture(int picture, double timeoutSeconds) {
  if (eventually([picture] { return shownPicture() == picture; }, timeoutSeconds))
    return ::testing::AssertionSuccess();
  // Read anew after the wait, so the message may name a picture that arrived just too late.
  const Rgb shown = windowPixel(1000, 740);
  return ::testing::AssertionFailure() << "waiting for picture " << picture << ": the window showed picture "
                                       << pictureWithBase(shown) << " " << describe(shown) << " after "
                                       << int(timeoutSeconds) << " s";
}

int clickInWindow(int x, int y, int button) {
  return xdotool(pointerTo(onScreen(x, y)) + " click " + std::to_string(button));
}
