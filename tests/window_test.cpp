// The frame loop: display and idle passes, frame timing and pacing, fullscreen switches
// and the window size, on the real GLUT window.

#include "gl_test.h"
#include "ofAppRunner.h"
#include "ofEvents.h"
#include "ofFrameClock.h"
#include "ofGraphics.h"
#include "ofSystemUI.h"

#include <GL/freeglut.h>
#include <Poco/Delegate.h>

#include <array>
#include <chrono>
#include <thread>

using Window = GlTest;
using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system's time cannot upset the timing checks.
static double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A 0.020 s frame is 50 frames a second, so 0.9 * 60 + 0.1 * 50 = 59. A frame at exactly the
// current rate leaves it alone, and from 0 a half-second frame gives 0.1 * 2 = 0.2.
TEST(FrameClock, SmoothsTheRateWithAWeightOfOneTenthOnTheNewestFrame) {
  EXPECT_NEAR(ofSmoothedFrameRate(60.0f, 0.020), 59.0f, 1e-4);
  EXPECT_NEAR(ofSmoothedFrameRate(59.0f, 1.0 / 59.0), 59.0f, 1e-4);
  EXPECT_NEAR(ofSmoothedFrameRate(0.0f, 0.5), 0.2f, 1e-6);
}

TEST(FrameClock, AFrameTooShortToMeasureLeavesTheRate) {
  // The limit itself, 0.00001 s, still counts as too short, and so does a negative duration. The
  // check below takes a duration just above it.
  for (double d : {0.0, 0.00001, -0.004}) EXPECT_EQ(ofSmoothedFrameRate(60.0f, d), 60.0f) << d;
  EXPECT_NE(ofSmoothedFrameRate(60.0f, 0.0000101), 60.0f);
}

// 1000 / 60 is 16.67 and gives 16; 1000 / 30 is 33.3 and gives 33.
TEST(FrameClock, MillisecondsPerFrameAreTruncated) {
  EXPECT_EQ(ofMillisForFrame(60), 16);
  EXPECT_EQ(ofMillisForFrame(30), 33);
  EXPECT_EQ(ofMillisForFrame(1), 1000);
  EXPECT_EQ(ofMillisForFrame(1000), 1);
}

// The rest of the frame is in milliseconds and the result in microseconds: 10 of 16 ms leaves
// 6000. A frame used up exactly gives 0, one overrun gives -1, and a negative elapsed time
// lengthens the sleep, 16 + 3 ms giving 19000.
TEST(FrameClock, PacingSleepsTheRestOfTheFrame) {
  const struct {
    int elapsed, frame, expected;
  } cases[] = {{10, 16, 6000}, {16, 16, 0}, {17, 16, -1}, {0, 16, 16000}, {-3, 16, 19000}, {500, 16, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(ofPacingSleepMicros(c.elapsed, c.frame), c.expected) << c.elapsed << " ms into a " << c.frame << " ms frame";
}

// Checked before any pass has run. The size is read both from the runtime's record and from GLUT,
// which must agree.
TEST_F(Window, ANewWindowReportsItsStartingValues) {
  EXPECT_EQ(window().getFrameRate(), 60.0f);
  EXPECT_EQ(window().getFrameNum(), 0);
  EXPECT_EQ(window().getLastFrameTime(), 0.0);
  EXPECT_EQ(window().getWindowMode(), OF_MODE_WINDOWED);
  EXPECT_EQ(ofGetWidth(), 1024);
  EXPECT_EQ(ofGetHeight(), 768);
  EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), 1024);
  EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), 768);
}

TEST_F(Window, SetFrameRateStartsTheSmoothingAtTheTargetAndZeroKeepsIt) {
  window().setFrameRate(30);
  EXPECT_EQ(window().getFrameRate(), 30.0f);
  // Zero turns pacing off, as the idle test below shows, but must not become the reported rate.
  window().setFrameRate(0);
  EXPECT_EQ(window().getFrameRate(), 30.0f);
}

TEST_F(Window, EachDisplayPassCountsAFrameAndMeasuresIt) {
  // The first pass only gives the second one a starting point to measure from.
  ofAppGlutWindow::display();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  // Read after the first pass, which may itself have moved the rate: the exact comparison at the
  // end needs the value the second pass starts from.
  const float rateBefore = window().getFrameRate();

  ofAppGlutWindow::display();

  EXPECT_EQ(window().getFrameNum(), 2);
  const double d = window().getLastFrameTime();
  // The lower bound allows 1 ms less than the sleep. The upper one is wide enough for a busy
  // machine, yet a duration given in milliseconds, about 40, would fail it.
  EXPECT_GE(d, 0.039);
  EXPECT_LT(d, 5.0);
  // The pass feeds the measured duration to the smoothing, to the last bit.
  EXPECT_EQ(window().getFrameRate(), ofSmoothedFrameRate(rateBefore, d));
}

TEST_F(Window, IdlePassPacesOnlyAfterTheFirstFrame) {
  window().setFrameRate(4);  // 250 ms a frame: long enough to tell a sleep from none on a busy machine

  auto start = Clock::now();
  ofAppGlutWindow::idle_cb();
  EXPECT_LT(secondsSince(start), 0.2) << "no sleep before the first frame";

  ofAppGlutWindow::display();
  // The clock is restarted after the pass, so only the idle call is timed. It sleeps 250 ms less
  // what the frame has already used, and the bound of 0.2 s leaves 50 ms for that.
  start = Clock::now();
  ofAppGlutWindow::idle_cb();
  EXPECT_GE(secondsSince(start), 0.2) << "the rest of a 250 ms frame";

  window().setFrameRate(0);
  // A fresh frame, so that a 250 ms target still in force would have nearly all of its sleep left
  // and be noticed.
  ofAppGlutWindow::display();
  start = Clock::now();
  ofAppGlutWindow::idle_cb();
  EXPECT_LT(secondsSince(start), 0.2) << "pacing off";
}

TEST_F(Window, IdlePassUpdatesTheApplicationThenTheChannel) {
  struct CountingApp : ofBaseApp {
    int updates = 0;
    void update() override { updates++; }
  } app;
  struct Listener {
    CountingApp* app;
    // Holds the application's count at the moment the channel is notified: 2 when the application
    // went first, 1 when the channel did, -1 when it was not notified.
    int updatesSeenByChannel = -1;
    void onUpdate(const void*, ofEventArgs&) { updatesSeenByChannel = app->updates; }
  } listener{&app};
  ofAppGlutWindow::startApp(&app);
  ASSERT_EQ(app.updates, 1) << "startApp updates once after setup";
  ofEvents.update += Poco::delegate(&listener, &Listener::onUpdate);

  ofAppGlutWindow::idle_cb();

  // The listener and the application are locals, so both are detached before they go out of scope;
  // a later pass would otherwise call destroyed objects.
  ofEvents.update -= Poco::delegate(&listener, &Listener::onUpdate);
  ofAppGlutWindow::startApp(nullptr);
  EXPECT_EQ(app.updates, 2);
  EXPECT_EQ(listener.updatesSeenByChannel, 2);
}

TEST_F(Window, ViewportCoversTheWindowWithAHeightOfAtLeastOne) {
  const struct {
    int w, h;
    std::array<int, 4> expected;
  } cases[] = {{800, 600, {0, 0, 800, 600}}, {640, 0, {0, 0, 640, 1}}, {300, -5, {0, 0, 300, 1}}};
  for (const auto& c : cases) {
    reportWindowSize(c.w, c.h);
    // The viewport is set by the display pass, so one must run between the reported size and the
    // reading.
    ofAppGlutWindow::display();
    std::array<int, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    EXPECT_EQ(viewport, c.expected) << c.w << "x" << c.h;
  }
}

// Draws a red square over the left half, and samples the frame as the draw channel sees it.
struct HalfRedApp : ofBaseApp {
  // The rectangle ends at x = 512, half of the 1024 wide window. The colour goes back to white
  // because GL keeps it for whatever is drawn next.
  void draw() override {
    ofSetColor(255, 0, 0, 255);
    glRectf(0, 0, 512, 768);
    ofSetColor(255, 255, 255, 255);
  }
};

struct FrameSampler {
  Rgb left, right;
  std::array<float, 16> projection{};
  // Runs inside the display pass, so it sees the frame before anything the pass does after
  // notifying. The two points lie on either side of the red square's edge at 512.
  void onDraw(const void*, ofEventArgs&) {
    left = readPixel(100, 400);
    right = readPixel(900, 400);
    glGetFloatv(GL_PROJECTION_MATRIX, projection.data());
  }
};

class DisplayPass : public GlTest {
protected:
  void SetUp() override {
    GlTest::SetUp();
    ofAppGlutWindow::startApp(&app);
    ofEvents.draw += Poco::delegate(&sampler, &FrameSampler::onDraw);
  }
  // The application and the sampler are members of the fixture and die with it, so the runtime and
  // the channel must let go of them first.
  void TearDown() override {
    ofEvents.draw -= Poco::delegate(&sampler, &FrameSampler::onDraw);
    ofAppGlutWindow::startApp(nullptr);
  }

  // Fills the back buffer with a colour the frame loop never uses, so a clear can be told from none.
  static void paintStale() {
    // This also leaves blue as GL's clear colour, so a pass that cleared without setting its own
    // background would still show blue.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  HalfRedApp app;
  FrameSampler sampler;
};

TEST_F(DisplayPass, ClearsToTheBackgroundThenDrawsThenNotifies) {
  ofBackground(0, 255, 0);
  paintStale();
  ofAppGlutWindow::display();
  // Red here means the drawing came after the clear and before the notification; green on the
  // right, where nothing is drawn, means the stale blue was cleared.
  EXPECT_TRUE(sampler.left.near({255, 0, 0}, 1)) << describe(sampler.left);
  EXPECT_TRUE(sampler.right.near({0, 255, 0}, 1)) << describe(sampler.right);
}

TEST_F(DisplayPass, WithoutAutoClearOnlyTheFirstThreeFramesAreClearedBeforeDrawing) {
  ofSetBackgroundAuto(false);
  ofBackground(0, 255, 0);
  for (int frame = 0; frame < 5; frame++) {
    // Repainted before each pass, so green from an earlier frame cannot stand in for a clear.
    // Frames 0 to 2 read green, 3 and 4 stay blue.
    paintStale();
    ofAppGlutWindow::display();
    const Rgb expected = frame < 3 ? Rgb{0, 255, 0} : Rgb{0, 0, 255};
    EXPECT_TRUE(sampler.right.near(expected, 1)) << "frame " << frame << ": " << describe(sampler.right);
  }
}

TEST_F(DisplayPass, WithoutAutoClearTheThreeFramesAfterAResizeShowOnlyTheBackground) {
  ofSetBackgroundAuto(false);
  ofBackground(0, 255, 0);
  // Three passes use up the clears a new window starts with; the fourth is the first to keep its
  // drawing.
  for (int frame = 0; frame < 4; frame++) ofAppGlutWindow::display();
  // The frame after the last clear keeps its drawing on screen.
  EXPECT_TRUE(shownPixel(100, 400).near({255, 0, 0}, 1)) << describe(shownPixel(100, 400));

  // A reshape to the same size counts as a resize.
  reportWindowSize(1024, 768);
  for (int frame = 0; frame < 4; frame++) {
    ofAppGlutWindow::display();
    const Rgb shown = shownPixel(100, 400);
    // For three frames the red square is drawn and the sampler sees it, yet the screen shows
    // green: the frame is cleared again after drawing. The fourth shows red.
    const Rgb expected = frame < 3 ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
    EXPECT_TRUE(shown.near(expected, 1)) << "frame " << frame << " after the resize: " << describe(shown);
    EXPECT_TRUE(sampler.left.near({255, 0, 0}, 1)) << "draw still ran";
  }
}

TEST_F(DisplayPass, SetupScreenCanBeSwitchedOff) {
  window().disableSetupScreen();
  // A projection that a pass would not set up itself: if it is still the identity when the sampler
  // reads it, the pass left it alone. Switched on again, the setup must replace it.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  ofAppGlutWindow::display();
  const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(sampler.projection, identity);

  window().enableSetupScreen();
  ofAppGlutWindow::display();
  EXPECT_NE(sampler.projection, identity);
}

// ---------------------------------------------------------------- window size and fullscreen

TEST_F(Window, WindowSizeFollowsTheReshapeCallbackOnly) {
  // GLUT only passes the request on, and the runtime's size waits for the reshape callback.
  window().setWindowShape(800, 600);
  EXPECT_EQ(ofGetWidth(), 1024) << "asking GLUT is not yet a new size";
  EXPECT_TRUE(windowSettlesAt(800, 600)) << ofGetWidth() << "x" << ofGetHeight();
  // A size never asked of GLUT, so only the callback can have brought it.
  reportWindowSize(1023, 767);
  EXPECT_EQ(ofGetWidth(), 1023);
  EXPECT_EQ(ofGetHeight(), 767);
}

// Display passes apply pending mode changes; GLUT's events bring the new size.
static bool settlesAt(int w, int h) {
  return windowSettlesAt(w, h, true);
}

TEST_F(Window, FullscreenIsAppliedAtTheNextDisplayPassAndLeftToTheRequestedSize) {
  ofAppGlutWindow::display();
  EXPECT_EQ(ofGetSystemUIMode(), ofSystemUIMode::normal) << "the first pass applies the windowed start";
  // A size other than the starting 1024x768, so that coming back from fullscreen to the requested
  // size can be told from coming back to the default.
  window().setWindowShape(800, 600);
  ASSERT_TRUE(settlesAt(800, 600));

  window().toggleFullscreen();
  EXPECT_EQ(window().getWindowMode(), OF_MODE_FULLSCREEN);
  EXPECT_EQ(ofGetWidth(), 800) << "nothing happens before the display pass";
  const int screenW = glutGet(GLUT_SCREEN_WIDTH), screenH = glutGet(GLUT_SCREEN_HEIGHT);
  ASSERT_TRUE(settlesAt(screenW, screenH)) << ofGetWidth() << "x" << ofGetHeight();
  EXPECT_EQ(ofGetSystemUIMode(), ofSystemUIMode::allHidden);
  EXPECT_EQ(window().getScreenSize().x, float(screenW));

  window().setFullscreen(false);
  EXPECT_EQ(window().getWindowMode(), OF_MODE_WINDOWED);
  ASSERT_TRUE(settlesAt(800, 600)) << "the size of the last setWindowShape comes back";
  EXPECT_EQ(ofGetSystemUIMode(), ofSystemUIMode::normal);
}

TEST_F(Window, TwoTogglesBeforeADisplayPassKeepTheModeButReapplyIt) {
  ofAppGlutWindow::display();
  // A size given to the window from outside the runtime, as a user's drag would.
  glutReshapeWindow(900, 700);
  ASSERT_TRUE(settlesAt(900, 700));

  // The mode ends where it began, but the change stays pending, so the next pass applies windowed
  // mode again. The size goes from 900x700 to 1024x768, since the direct GLUT call did not alter
  // the size the runtime had requested.
  window().toggleFullscreen();
  window().toggleFullscreen();
  EXPECT_EQ(window().getWindowMode(), OF_MODE_WINDOWED);
  ASSERT_TRUE(settlesAt(1024, 768)) << "the windowed mode is applied again: back to the requested size";
}

TEST_F(Window, SetFullscreenChangesOnlyWhatDiffers) {
  // No display pass runs in this test: the reported mode changes with the call, before it is
  // applied to the window.
  window().setFullscreen(false);
  EXPECT_EQ(window().getWindowMode(), OF_MODE_WINDOWED);
  window().setFullscreen(true);
  EXPECT_EQ(window().getWindowMode(), OF_MODE_FULLSCREEN);
  // A second request for the same mode must not act as a toggle, which would lead back to
  // windowed.
  window().setFullscreen(true);
  EXPECT_EQ(window().getWindowMode(), OF_MODE_FULLSCREEN);
  window().toggleFullscreen();
  EXPECT_EQ(window().getWindowMode(), OF_MODE_WINDOWED);
}
