// Real X input through a real window: proves the GLUT callbacks are registered and
// that GLUT's events arrive as the runtime promises.

#include "child_process.h"
#include "x_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

// The scenario clears its window to this colour.
static const Rgb inputWindowColour = {10, 200, 30};

// Moves the pointer to a point of the window.
static std::string moveTo(int x, int y) {
  const ScreenPoint origin = windowOrigin();
  return pointerTo({origin.x + x, origin.y + y});
}

static void driveWindow(int) {
  ASSERT_TRUE(waitForWindow());
  const ScreenPoint origin = windowOrigin();
  ASSERT_TRUE(waitForScreenColour(origin.x + 512, origin.y + 384, inputWindowColour));
  // The X server delivers these in order, and GLUT handles them in order: no pause between them.
  const std::string steps[] = {
      moveTo(300, 200),  // a move with no button held
      "click 1",
      "mousedown 3", moveTo(320, 220), "mouseup 3",
      "key a", "key Right", "key eacute",
      "key Escape",
  };
  for (const std::string& step : steps) EXPECT_EQ(xdotool(step), 0) << step;
}

static bool contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(XInput, MouseAndKeysFromTheXServerReachTheApplicationAndTheChannels) {
  ASSERT_TRUE(waitForEmptyScreen());
  // é is on no US keyboard: bound before the program starts, for as long as it runs.
  const TemporaryKey eacute("eacute");
  ChildOptions options;
  options.whileRunning = driveWindow;
  const ChildResult run = runChild({SCENARIOS, "input"}, options);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exitStatus, 0) << "Escape ends the program with status 0";

  Lines lines;
  for (const std::string& line : linesOf(run.output))
    if (line.find(" draw") == std::string::npos) lines.push_back(line);
  const Lines expected[] = {
      {"app mouseMoved 300 200 mouse 300 200", "channel mouseMoved 300 200 0"},
      {"app mousePressed 300 200 0 mouse 300 200", "channel mousePressed 300 200 0", "app mouseReleased 300 200 0",
       "app mouseReleased", "channel mouseReleased 300 200 0"},
      {"app mousePressed 300 200 2 mouse 300 200", "channel mousePressed 300 200 2"},
      {"app mouseDragged 320 220 2", "channel mouseDragged 320 220 2"},
      {"app mouseReleased 320 220 2", "app mouseReleased", "channel mouseReleased 320 220 2"},
      {"app keyPressed 97", "channel keyPressed 97", "app keyReleased 97", "channel keyReleased 97"},
      {"app keyPressed 358", "channel keyPressed 358", "app keyReleased 358", "channel keyReleased 358"},
      {"app keyPressed 233", "channel keyPressed 233"},
  };
  for (const Lines& group : expected) {
    auto start = std::search(lines.begin(), lines.end(), group.begin(), group.end());
    EXPECT_NE(start, lines.end()) << "missing in order: " << group.front() << " ...\n" << run.output;
  }
  EXPECT_TRUE(contains(lines, "app windowResized 1024 768")) << "the reshape callback reports the mapped window";
  const Lines ending = {"app keyPressed 27", "channel keyPressed 27", "decoder shut down", "app exit",
                        "OF_WARNING: app exit log line", "channel exit", "app destroyed"};
  ASSERT_GE(lines.size(), ending.size());
  EXPECT_EQ(Lines(lines.end() - ending.size(), lines.end()), ending) << run.output;
}
