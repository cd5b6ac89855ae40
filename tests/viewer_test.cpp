// The viewer's own logic on a constructed testApp: the active region, the picture cycle,
// the choice of picture in draw, and the fullscreen key.

#include "gl_test.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "testApp.h"
#include "viewer_show.h"

#include <unistd.h>

// The region tested runs over x 251 to 1024 and y 101 to 749. Points on both sides of each edge
// pin the comparisons, such as 250 against 251 and 749 against 750, and the button makes no
// difference.
TEST(ViewerRegion, APressAdvancesOnlyInsideTheActiveRegion) {
  const struct {
    int x, y;
    bool advances;
  } presses[] = {
      {250, 400, false}, {251, 400, true},  {600, 100, false}, {600, 101, true},  {251, 101, true},
      {600, 749, true},  {600, 750, false}, {1024, 400, true}, {1025, 400, false}, {1500, 400, false},
      {100, 50, false},  {1024, 749, true}, {-5, 400, false},  {600, -1, false},
  };
  testApp viewer;
  for (const auto& press : presses) {
    for (int button : {0, 1, 2, 7}) {
      // Each press starts from 0, so it is judged alone and an advance reads exactly 1.
      viewer.counter = 0;
      viewer.mousePressed(press.x, press.y, button);
      EXPECT_EQ(viewer.counter, press.advances ? 1 : 0) << "(" << press.x << ", " << press.y << ") button " << button;
    }
  }
}

TEST(ViewerRegion, ThreePressesBringTheFirstPictureBack) {
  testApp viewer;
  // Set by hand because setup(), which resets the counter, is not run here.
  viewer.counter = 0;
  const int expected[] = {1, 2, 0, 1, 2, 0};
  for (int step : expected) {
    viewer.mousePressed(600, 400, 0);
    EXPECT_EQ(viewer.counter, step);
  }
}

TEST(ViewerRegion, ReleasesMovesAndDragsChangeNothing) {
  testApp viewer;
  // Starting from 1 exposes both an advance, to 2, and a reset, to 0.
  viewer.counter = 1;
  viewer.mouseReleased(600, 400, 0);
  // Called through the base class, whose overload without arguments would be hidden by an override
  // declared in testApp.
  static_cast<ofBaseApp&>(viewer).mouseReleased();
  viewer.mouseMoved(600, 400);
  viewer.mouseDragged(600, 400, 0);
  viewer.keyReleased('f');
  viewer.windowResized(10, 10);
  viewer.update();
  EXPECT_EQ(viewer.counter, 1);
}

// A viewer set up from the test show, started where the program would start.
class Viewer : public GlTest {
protected:
  void SetUp() override {
    GlTest::SetUp();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previousFolder = here;
    ASSERT_EQ(chdir(showStartFolder().c_str()), 0);
  }
  // The working folder belongs to the whole process, so tests that follow would otherwise resolve
  // relative paths from the show's folder.
  void TearDown() override { ASSERT_EQ(chdir(previousFolder.c_str()), 0); }

  // The colours of the frame drawn by the viewer, at a point of the quarter and of the rest.
  struct Frame {
    Rgb quarter, base;
  };
  Frame drawFrame(testApp& viewer) {
    // On a black frame, a part the picture fails to cover cannot pass with colours left by the
    // previous case.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    viewer.draw();
    return Frame{readPixel(ofGetWidth() / 4, ofGetHeight() / 4), readPixel(ofGetWidth() * 3 / 4, ofGetHeight() * 3 / 4)};
  }

  std::string previousFolder;
};

TEST_F(Viewer, SetupLoadsTheThreePicturesAndStartsWithTheFirst) {
  testApp viewer;
  // A value other than 0 proves that setup() does the reset.
  viewer.counter = 2;
  viewer.setup();
  EXPECT_EQ(viewer.counter, 0);
  // The widths show that each picture loaded but cannot tell one from another, as all are 64; the
  // draw test below does that by colour.
  EXPECT_EQ(viewer.myImage.width, 64) << "vistal3.jpg";
  EXPECT_EQ(viewer.myImage2.width, 64) << "vistal2.jpg";
  EXPECT_EQ(viewer.myImage3.width, 64) << "vistal1.jpg";
}

TEST_F(Viewer, DrawStretchesThePictureTheCounterChoosesOverTheWindow) {
  testApp viewer;
  viewer.setup();
  // Counters outside the cycle, 5 and -1, fall to the third picture.
  const struct {
    int counter, picture;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {-1, 2}};
  for (const auto& c : cases) {
    viewer.counter = c.counter;
    const Frame frame = drawFrame(viewer);
    EXPECT_TRUE(frame.quarter.near(showPictures[c.picture].quarter, 16)) << "counter " << c.counter << ": " << describe(frame.quarter);
    EXPECT_TRUE(frame.base.near(showPictures[c.picture].base, 16)) << "counter " << c.counter << ": " << describe(frame.base);
  }
  // The window's size, whatever it is: the quarter's corner follows the window's middle.
  reportWindowSize(800, 600);
  // draw() is called without a display pass, so the viewport and projection must be brought to the
  // new size here.
  glViewport(0, 0, 800, 600);
  ofSetupScreen();
  viewer.counter = 0;
  const Frame small = drawFrame(viewer);
  EXPECT_TRUE(small.quarter.near(showPictures[0].quarter, 16)) << describe(small.quarter);
  // The middle of 800x600 is (400, 300), so these two points lie 10 pixels to either side of the
  // quarter's corner. Stretched to 1024x768, the corner would be at (512, 384) and (410, 310)
  // would still show the quarter.
  EXPECT_TRUE(readPixel(390, 290).near(showPictures[0].quarter, 16)) << describe(readPixel(390, 290));
  EXPECT_TRUE(readPixel(410, 310).near(showPictures[0].base, 16)) << describe(readPixel(410, 310));
}

TEST_F(Viewer, OnlyLowerCaseFTogglesFullscreen) {
  testApp viewer;
  viewer.keyPressed('F');
  EXPECT_EQ(window().getWindowMode(), OF_MODE_WINDOWED);
  viewer.keyPressed('f');
  EXPECT_EQ(window().getWindowMode(), OF_MODE_FULLSCREEN);
  // 'f' is 102, so this is 358, the code the right arrow key arrives with. A handler that looked
  // only at the low byte would toggle here.
  viewer.keyPressed('f' | 256);
  EXPECT_EQ(window().getWindowMode(), OF_MODE_FULLSCREEN) << "a special key with the same low bits is not f";
  viewer.keyPressed('f');
  EXPECT_EQ(window().getWindowMode(), OF_MODE_WINDOWED);
}
