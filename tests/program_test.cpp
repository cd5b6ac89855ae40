// The real vitrine program under X, driven with xdotool and checked by screenshots, as a
// user meets it.

#include "child_process.h"
#include "memory_left.h"
#include "polling.h"
#include "process_tree.h"
#include "viewer_show.h"
#include "x_screen.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <functional>
#include <string>

static void click(int x, int y, int button = 1) {
  ASSERT_EQ(clickInWindow(x, y, button), 0);
}

// Runs the program from a show's start folder while steps drive it, and ends it with Escape.
static ChildResult runViewer(const std::function<void()>& steps, const std::string& show = "show") {
  EXPECT_TRUE(waitForEmptyScreen());
  ChildOptions options;
  options.workingDirectory = showStartFolder(show);
  options.whileRunning = [&](int) {
    ASSERT_TRUE(waitForWindow());
    ASSERT_TRUE(waitForPicture(0));
    steps();
    // The keyboard follows the pointer: bring it back over the window first.
    xdotool(pointerTo(onScreen(512, 384)) + " key Escape");
  };
  return runChild({VITRINE}, options);
}

static void expectEndedCleanly(const ChildResult& run) {
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 0) << "Escape ends the program with status 0";
  EXPECT_EQ(run.output, "") << "nothing is written to standard output";
}

TEST(Program, ShowsTheFirstPictureStretchedOverTheWindow) {
  const ChildResult run = runViewer([] {
    saveScreenshot(testing::TempDir() + "vitrine-first-picture.png");
    // The 64x48 picture's top-left 32x24 quarter covers the window's top-left 512x384.
    EXPECT_TRUE(windowPixel(5, 5).near(showPictures[0].quarter, 16)) << describe(windowPixel(5, 5));
    EXPECT_TRUE(windowPixel(500, 375).near(showPictures[0].quarter, 16)) << describe(windowPixel(500, 375));
    EXPECT_TRUE(windowPixel(524, 396).near(showPictures[0].base, 16)) << describe(windowPixel(524, 396));
    EXPECT_TRUE(windowPixel(1022, 766).near(showPictures[0].base, 16)) << describe(windowPixel(1022, 766));
    EXPECT_TRUE(windowPixel(1022, 5).near(showPictures[0].base, 16));
  });
  expectEndedCleanly(run);
}

// Presses that should not advance go out together with the next one that should (the
// table ends on one), in one burst the program handles in order: once the picture it
// leads to shows, the earlier presses have been handled, and had one of them advanced
// too the picture would be one further.
TEST(Program, APressInsideTheActiveRegionAdvancesAndOutsideDoesNot) {
  const struct {
    int x, y;
    bool advances;
  } presses[] = {
      {250, 400, false}, {251, 101, true}, {600, 100, false}, {600, 749, true}, {600, 750, false},
      {100, 50, false},  {1023, 400, true}, {251, 400, true},
  };
  const ChildResult run = runViewer([&] {
    int expected = 0;
    std::string burst;
    for (const auto& press : presses) {
      burst += pointerTo(onScreen(press.x, press.y)) + " click 1 ";
      if (!press.advances) continue;
      ASSERT_EQ(xdotool(burst), 0) << burst;
      burst.clear();
      expected = (expected + 1) % 3;
      EXPECT_TRUE(waitForPicture(expected)) << "(" << press.x << ", " << press.y << ") and the presses before it";
    }
  });
  expectEndedCleanly(run);
}

// Waits for the picture and holds the window to it: its top-left quarter's colour at the
// window's top left, its own colour at the other three corners, within `tolerance`.
static void expectShown(int picture, int tolerance) {
  ASSERT_TRUE(waitForPicture(picture));
  const ShowPicture& shown = showPictures[picture];
  EXPECT_TRUE(windowPixel(5, 5).near(shown.quarter, tolerance)) << describe(windowPixel(5, 5));
  for (const ScreenPoint corner : {ScreenPoint{1022, 5}, ScreenPoint{5, 766}, ScreenPoint{1022, 766}})
    EXPECT_TRUE(windowPixel(corner.x, corner.y).near(shown.base, tolerance))
        << corner.x << "," << corner.y << ": " << describe(windowPixel(corner.x, corner.y));
}

// Goes round the show once with a click a picture, each shown in its colours and saved as
// a screenshot named after `name`, and back to the first.
static void goRoundTheShow(const std::string& name, int tolerance) {
  for (int picture = 0; picture < 3; picture++) {
    SCOPED_TRACE(showPictures[picture].file);
    if (picture > 0) click(600, 400);
    expectShown(picture, tolerance);
    if (::testing::Test::HasFatalFailure()) return;
    saveScreenshot(testing::TempDir() + "vitrine-" + name + "-" + std::to_string(picture) + ".png");
  }
  click(600, 400);
  expectShown(0, tolerance);
}

// Photos as a phone makes them among the pictures: the first stored on its side with an
// orientation tag, the second a HEIC. Each shows upright (its top-left quarter at the
// window's top left), the cycle goes round, and Escape ends the program cleanly.
TEST(Program, ShowsAPhotoUprightByItsTagAndAHeicAmongItsPictures) {
  const ChildResult run = runViewer(
      [] { goRoundTheShow("photos", 16); }, "show-photos");
  expectEndedCleanly(run);
}

// Three JPEG XL pictures under the show's JPEG names (known by their signature): the first
// stored on its side with an orientation that turns it upright, the second in Display P3's
// numbers, the third lossy in the container. Each shows upright and in the show's colours,
// the cycle goes round, and Escape ends the program cleanly.
TEST(Program, ShowsJpegXlPicturesUprightInTheirColours) {
  const ChildResult run = runViewer(
      [] { goRoundTheShow("jxl", 8); }, "jxl/show");
  expectEndedCleanly(run);
}

// A panorama wider than the display's textures (17000x2000) as the second picture: shown
// scaled to fit them, its left eighth in its own colour and the rest in the picture's,
// no white field; the cycle goes on and Escape ends the program cleanly.
TEST(Program, ShowsAPanoramaWiderThanItsTextures) {
  const ChildResult run = runViewer(
      [] {
        click(600, 400);
        ASSERT_TRUE(waitForPicture(1));
        saveScreenshot(testing::TempDir() + "vitrine-panorama.png");
        EXPECT_TRUE(windowPixel(5, 384).near(showPictures[1].quarter, 16)) << describe(windowPixel(5, 384));
        EXPECT_TRUE(windowPixel(120, 5).near(showPictures[1].quarter, 16)) << describe(windowPixel(120, 5));
        EXPECT_TRUE(windowPixel(136, 384).near(showPictures[1].base, 16)) << describe(windowPixel(136, 384));
        EXPECT_TRUE(windowPixel(1022, 5).near(showPictures[1].base, 16)) << describe(windowPixel(1022, 5));
        EXPECT_TRUE(windowPixel(1022, 766).near(showPictures[1].base, 16)) << describe(windowPixel(1022, 766));
        click(600, 400);
        EXPECT_TRUE(waitForPicture(2));
        click(600, 400);
        EXPECT_TRUE(waitForPicture(0));
      },
      "show-panorama");
  expectEndedCleanly(run);
}

// Three 48-megapixel photos on a display whose memory holds two of them whole beside their
// textures (950 MiB in all, as a small board leaves its viewer): the third is shown
// scaled down for the memory left rather than as a white field, and every picture of the
// cycle shows in its own colours.
TEST(Program, ShowsEveryPhotoOfAShowTooLargeToHoldWhole) {
  const MemoryLeft board(size_t(950) << 20, MemoryLeft::inAll);
  const ChildResult run = runViewer(
      [] { goRoundTheShow("large", 8); }, "show-large");
  expectEndedCleanly(run);
}

// Pictures whose colours a profile means: the first converted into Adobe RGB with its
// profile, the second stored with red and green swapped and a profile that swaps them
// back. Each shows in its own colours, which only its profile's conversion gives.
TEST(Program, ShowsPicturesInTheColoursTheirProfilesMean) {
  const ChildResult run = runViewer(
      [] {
        for (int picture = 0; picture < 2; picture++) {
          SCOPED_TRACE(showPictures[picture].file);
          if (picture > 0) click(600, 400);
          ASSERT_TRUE(waitForPicture(picture));
          EXPECT_TRUE(windowPixel(5, 5).near(showPictures[picture].quarter, 8)) << describe(windowPixel(5, 5));
          EXPECT_TRUE(windowPixel(1022, 766).near(showPictures[picture].base, 8)) << describe(windowPixel(1022, 766));
        }
        click(600, 400);
        EXPECT_TRUE(waitForPicture(2));
        click(600, 400);
        EXPECT_TRUE(waitForPicture(0));
      },
      "show-colour");
  expectEndedCleanly(run);
}

TEST(Program, EveryButtonAdvancesOnceAndTheCycleWrapsAfterThree) {
  const ChildResult run = runViewer([] {
    click(600, 400, 1);
    EXPECT_TRUE(waitForPicture(1)) << "left";
    click(600, 400, 2);
    EXPECT_TRUE(waitForPicture(2)) << "middle";
    click(600, 400, 3);
    EXPECT_TRUE(waitForPicture(0)) << "right, back to the first";

    // Pressing advances; moving, dragging and releasing do not: one press more after them
    // shows the next picture, not one further.
    xdotool(pointerTo(onScreen(600, 400)) + " mousedown 1 " + pointerTo(onScreen(700, 500)) + " mouseup 1 " +
            pointerTo({300, 300}) + " " + pointerTo(onScreen(600, 400)) + " click 1");
    EXPECT_TRUE(waitForPicture(2));
  });
  expectEndedCleanly(run);
}

TEST(Program, LowerCaseFSwitchesToFullscreenAndBackAndUpperCaseDoesNothing) {
  // A point beyond the 1024x768 window, but on the screen, shows a picture only in fullscreen.
  const ScreenPoint screen = screenSize();
  if (screen.x < 1024 + 120 || screen.y < 768 + 120) GTEST_SKIP() << "the screen leaves no room beside the window";
  const ScreenPoint beyond = {screen.x - 100, screen.y - 100};

  const ChildResult run = runViewer([&] {
    const auto fullscreenShows = [&](int picture) {
      return pictureWithBase(windowPixel(beyond.x, beyond.y)) == picture;
    };
    const auto fullscreenShowing = [&] { return !fullscreenShows(-1); };

    // The pointer in the window gives it the keyboard. A press after F, in one burst: once
    // it shows, F has been handled, and its frame drawn.
    xdotool(pointerTo(onScreen(600, 400)) + " key F click 1");
    ASSERT_TRUE(waitForPicture(1));
    EXPECT_FALSE(fullscreenShowing()) << "F is not f";

    xdotool("key f");
    ASSERT_TRUE(eventually(fullscreenShowing)) << "f goes fullscreen";
    saveScreenshot(testing::TempDir() + "vitrine-fullscreen.png");
    // Still stretched over everything: the top-left quarter reaches the middle of the screen.
    const ScreenPoint inQuarter = {screen.x * 2 / 5, screen.y * 2 / 5}, outside = {screen.x * 3 / 5, screen.y * 3 / 5};
    EXPECT_TRUE(windowPixel(inQuarter.x, inQuarter.y).near(showPictures[1].quarter, 16))
        << describe(windowPixel(inQuarter.x, inQuarter.y));
    EXPECT_TRUE(windowPixel(outside.x, outside.y).near(showPictures[1].base, 16))
        << describe(windowPixel(outside.x, outside.y));

    // The active region keeps its pixel bounds from the window's top-left corner.
    // Two presses outside and one inside, in one burst handled in order.
    xdotool(pointerTo(onScreen(beyond.x, 400)) + " click 1 " + pointerTo(onScreen(1025, 400)) + " click 1 " +
            pointerTo(onScreen(1024, 400)) + " click 1");
    EXPECT_TRUE(eventually([&] { return fullscreenShows(2); }))
        << "x " << beyond.x << " and 1025 are outside (a further picture shows), x 1024 is inside";

    xdotool("key f");
    EXPECT_TRUE(eventually([&] { return !fullscreenShowing(); })) << "f again goes back to the window";
    EXPECT_TRUE(waitForPicture(2));
  });
  expectEndedCleanly(run);
}

TEST(Program, AMissingPictureKeepsTheCycleAtThreeSteps) {
  const ChildResult run = runViewer(
      [] {
        click(600, 400);
        // The empty image draws its quad with no texture: plain white, the current colour.
        EXPECT_TRUE(eventually([] { return windowPixel(1000, 740).near({255, 255, 255}, 2); }))
            << describe(windowPixel(1000, 740));
        EXPECT_TRUE(windowPixel(5, 5).near({255, 255, 255}, 2)) << describe(windowPixel(5, 5));
        click(600, 400);
        EXPECT_TRUE(waitForPicture(2));
        click(600, 400);
        EXPECT_TRUE(waitForPicture(0));
      },
      "show-without-vistal2");
  expectEndedCleanly(run);
}

// How the program is ended, with its pid.
struct Ending {
  const char* name;
  std::function<void(int pid)> end;
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

// While it lives, this process takes in the orphans of its descendants, and a crash of its
// children leaves no core file.
struct OrphansComeHere {
  rlimit cores = {};
  OrphansComeHere() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    getrlimit(RLIMIT_CORE, &cores);
    const rlimit noCores = {0, cores.rlim_max};
    setrlimit(RLIMIT_CORE, &noCores);
  }
  ~OrphansComeHere() {
    setrlimit(RLIMIT_CORE, &cores);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
};

class ProgramEnd : public ::testing::TestWithParam<Ending> {};

// Once the viewer shows its pictures it holds no decoding child: the one started for a next
// picture ends as the first frame is drawn. However it ends then, it leaves no process of
// its group behind. The orphans of the program come to this test, which reaps them.
TEST_P(ProgramEnd, LeavesNoDecodingChild) {
  const OrphansComeHere orphans;
  pid_t program = 0;
  EXPECT_TRUE(waitForEmptyScreen());
  ChildOptions options;
  options.workingDirectory = showStartFolder();
  options.whileRunning = [&](int pid) {
    program = pid;
    ASSERT_TRUE(waitForWindow());
    ASSERT_TRUE(waitForPicture(0));
    EXPECT_TRUE(eventually([&] { return childrenOf(pid).empty(); }))
        << childrenOf(pid).size() << " children while it shows its pictures";
    GetParam().end(pid);
  };
  runChild({VITRINE}, options);
  EXPECT_TRUE(eventually([&] { return kill(-program, 0) < 0 && errno == ESRCH; }))
      << "a process of the program's group is left";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramEnd,
    ::testing::Values(Ending{"Escape", [](int) { xdotool(pointerTo(onScreen(512, 384)) + " key Escape"); }},
                      Ending{"Killed", [](int pid) { kill(pid, SIGKILL); }},
                      // A fault of its own ends it as this signal does.
                      Ending{"Crashes", [](int pid) { kill(pid, SIGSEGV); }}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });
