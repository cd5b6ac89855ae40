// The runtime as other programmers get it: installed into a prefix of its own and built
// against from outside this tree (tests/library/build-against-install, run once before
// these tests): the viewer's own sources through the CMake package and through pkg-config
// alone, and the contact-sheet example. Each program runs on the test display and is
// checked by what its window shows.

#include "child_process.h"
#include "viewer_show.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

static const std::string work = LIBRARY_WORK;

// The viewer built elsewhere shows the test show's pictures, advances on a click and ends
// on Escape with status 0, like the one built here.
static void expectTheViewerShowsItsPictures(const std::string& program) {
  ASSERT_TRUE(waitForEmptyScreen());
  ChildOptions options;
  options.workingDirectory = showStartFolder();
  options.whileRunning = [](int) {
    ASSERT_TRUE(waitForWindow());
    ASSERT_TRUE(waitForPicture(0));
    clickInWindow(600, 400);
    EXPECT_TRUE(waitForPicture(1));
    xdotool("key Escape");
  };
  const ChildResult run = runChild({program}, options);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output, "");
}

TEST(InstalledRuntime, TheViewerBuiltWithTheCMakePackageShowsItsPictures) {
  expectTheViewerShowsItsPictures(work + "/viewer-build/vitrine");
}

TEST(InstalledRuntime, TheViewerBuiltWithPkgConfigAloneShowsItsPictures) {
  expectTheViewerShowsItsPictures(work + "/viewer-pkg-config");
}

// Four pictures of one colour each make a grid of two columns; '+' on the key channel
// makes three, which moves the third picture up beside the second.
TEST(InstalledRuntime, TheContactSheetShowsAFolderInAGridAndListensForKeys) {
  const std::string folder = work + "/sheet";
  const char* colours[] = {"rgb(220,30,30)", "rgb(30,200,60)", "rgb(40,60,220)", "rgb(240,220,40)"};
  std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
  for (int i = 0; i < 4; i++)
    command += " && convert -size 40x30 xc:'" + std::string(colours[i]) + "' '" + folder + "/" + std::to_string(i) + ".png'";
  command += " && echo 'not a picture' > '" + folder + "/notes.txt'";
  ASSERT_EQ(system(command.c_str()), 0);
  const Rgb red{220, 30, 30}, green{30, 200, 60}, blue{40, 60, 220}, yellow{240, 220, 40}, background{24, 24, 24};

  ASSERT_TRUE(waitForEmptyScreen());
  ChildOptions options;
  options.whileRunning = [&](int) {
    ASSERT_TRUE(waitForWindow());
    // Two by two, each cell 512x384: their centres.
    ASSERT_TRUE(waitForScreenColour(onScreen(256, 192).x, onScreen(256, 192).y, red));
    EXPECT_TRUE(windowPixel(768, 192).near(green)) << describe(windowPixel(768, 192));
    EXPECT_TRUE(windowPixel(256, 576).near(blue)) << describe(windowPixel(256, 576));
    EXPECT_TRUE(windowPixel(768, 576).near(yellow)) << describe(windowPixel(768, 576));
    EXPECT_TRUE(windowPixel(2, 2).near(background)) << describe(windowPixel(2, 2));
    // Three columns of 341 pixels: the third picture at the top right.
    xdotool("key plus");
    EXPECT_TRUE(waitForScreenColour(onScreen(853, 192).x, onScreen(853, 192).y, blue));
    xdotool("key Escape");
  };
  const ChildResult run = runChild({work + "/contact-sheet-build/contact-sheet", folder}, options);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
}
