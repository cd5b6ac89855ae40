// Process-wide behaviour, seen from outside: what a program on the runtime writes to
// standard output and how it ends.

#include "child_process.h"
#include "ofSanitizer.h"
#include "x_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using Lines = std::vector<std::string>;

// SCENARIOS goes first, where a program expects its own name, and the scenario's name and options
// follow. Each call starts a fresh process, so a scenario may exit or change process-wide state
// without touching the other tests.
static ChildResult runScenario(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {SCENARIOS};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runChild(argv);
}

// The lines in the order given, ignoring any others between them.
static bool containsInOrder(const Lines& lines, const Lines& wanted) {
  // The search resumes just past each match, so a line wanted twice must occur twice: "a", "b",
  // "a" is not found in "a", "b". An empty wanted list is always found.
  auto at = lines.begin();
  for (const std::string& line : wanted) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) return false;
    ++at;
  }
  return true;
}

// The words are matched anywhere in a line, so "app update" and "channel draw" both go, and so
// would any other line that happened to contain either word.
static Lines withoutUpdatesAndDraws(const Lines& lines) {
  Lines kept;
  for (const std::string& line : lines)
    if (line.find("update") == std::string::npos && line.find("draw") == std::string::npos) kept.push_back(line);
  return kept;
}

TEST(Log, WritesPrefixedLinesAtOrAboveTheThreshold) {
  const ChildResult run = runScenario({"log"});
  ASSERT_TRUE(run.exited);
  // With no threshold given, the verbose and notice lines are held back. The log adds its newline
  // even to a message that has one, hence the empty last line, and level seven gets no prefix.
  EXPECT_EQ(run.output,
            "OF_WARNING: ofImage - getTextureReference - texture is not allocated\n"
            "OF_ERROR: error two\n"
            "OF_FATAL_ERROR: fatal 3.5\n"
            "level seven\n"
            "OF_ERROR: ends in its own newline\n"
            "\n");
}

TEST(Log, ThresholdDecidesWhatIsWritten) {
  // A message is written when its level is at least the threshold: the fatal line appears at 4 and
  // is gone at 5, level seven is gone at 8, and only -1 lets level minus one through.
  const struct {
    const char* threshold;
    const char* expected;
  } cases[] = {
      {"0",
       "OF_VERBOSE: GLUT OF app is being terminated!\nOF_NOTICE: notice 1\n"
       "OF_WARNING: ofImage - getTextureReference - texture is not allocated\n"
       "OF_ERROR: error two\nOF_FATAL_ERROR: fatal 3.5\nlevel seven\nOF_ERROR: ends in its own newline\n\n"},
      {"4", "OF_FATAL_ERROR: fatal 3.5\nlevel seven\n"},
      {"5", "level seven\n"},
      {"8", ""},
      {"-1",
       "OF_VERBOSE: GLUT OF app is being terminated!\nOF_NOTICE: notice 1\n"
       "OF_WARNING: ofImage - getTextureReference - texture is not allocated\n"
       "OF_ERROR: error two\nOF_FATAL_ERROR: fatal 3.5\nlevel seven\nlevel minus one\n"
       "OF_ERROR: ends in its own newline\n\n"},
  };
  for (const auto& c : cases) {
    const ChildResult run = runScenario({"log", c.threshold});
    EXPECT_EQ(run.output, c.expected) << "threshold " << c.threshold;
  }
}

TEST(Runner, StartsTheApplicationInOrder) {
  const ChildResult run = runScenario({"run-order"});
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exitStatus, 0);
  const Lines lines = linesOf(run.output);
  // The checks below index from the front, so a shorter run has to stop here.
  ASSERT_GE(lines.size(), 6u) << run.output;
  EXPECT_EQ(lines[0], "decoder started") << "the application's image starts the decoder when it is made";

  // Setup comes first, sees the mouse reset, a freshly restarted clock and a seeded generator.
  int mouseX = -1, mouseY = -1, elapsed = -1, random = 0;
  ASSERT_EQ(sscanf(lines[1].c_str(), "app setup mouse %d %d elapsed_ms %d random %d", &mouseX, &mouseY, &elapsed, &random), 4)
      << lines[1];
  EXPECT_EQ(mouseX, 0);
  EXPECT_EQ(mouseY, 0);
  EXPECT_GE(elapsed, 0);
  EXPECT_LT(elapsed, 1000) << "the clock restarts in ofRunApp, after the scenario's 1.2 s pause";
  // C gives an unseeded program the sequence of srand(1), so this rand() is the number the
  // scenario would have printed first had nothing seeded it.
  srand(1);
  EXPECT_NE(random, rand()) << "the generator was seeded";

  // These three lines must be adjacent: the channel is set up only after the application's first
  // update. The check of the later frames lets other lines come between.
  EXPECT_EQ(Lines(lines.begin() + 2, lines.begin() + 5), (Lines{"app update", "channel setup", "channel update"}));
  EXPECT_TRUE(containsInOrder(lines, {"app update", "channel update", "app draw", "channel draw", "app update", "channel update", "app draw"}))
      << run.output;
}

TEST(Runner, ExitShutsTheDecoderDownThenTellsTheApplicationThenTheChannelThenDeletesIt) {
  const ChildResult run = runScenario({"run-order"});
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exitStatus, 0);
  const Lines lines = linesOf(run.output);
  ASSERT_GE(lines.size(), 5u);
  // Comparing the very end of the output also proves that nothing is written after the application
  // is destroyed.
  EXPECT_EQ(Lines(lines.end() - 5, lines.end()),
            (Lines{"decoder shut down", "app exit", "OF_WARNING: app exit log line", "channel exit", "app destroyed"}));
}

TEST(Runner, RunsWithoutAnApplicationAndStillNotifiesTheChannels) {
  const ChildResult run = runScenario({"null-app"});
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exitStatus, 0);
  const Lines lines = linesOf(run.output);
  ASSERT_GE(lines.size(), 3u);
  // With no application there is no image to start the decoder, so the channel's setup is the
  // first line, not the third.
  EXPECT_EQ(lines[0], "channel setup");
  EXPECT_EQ(lines[1], "channel update");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "channel draw"), 3);
  EXPECT_EQ(lines.back(), "channel exit");
}

TEST(Escape, ReachesTheApplicationAndTheChannelThenEndsWithStatusZero) {
  const ChildResult run = runScenario({"escape"});
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exitStatus, 0);
  // Frame lines are dropped so that the key events and the shutdown lines stand next to each
  // other, however many frames ran.
  const Lines lines = withoutUpdatesAndDraws(linesOf(run.output));
  ASSERT_GE(lines.size(), 1u);
  const Lines expectedEnd = {"app keyPressed 27", "channel keyPressed 27", "decoder shut down", "app exit",
                             "OF_WARNING: app exit log line", "channel exit", "app destroyed"};
  // Stepping back seven lines from the end of a shorter list would be undefined, so the length is
  // checked first.
  ASSERT_GE(lines.size(), expectedEnd.size()) << run.output;
  EXPECT_EQ(Lines(lines.end() - expectedEnd.size(), lines.end()), expectedEnd) << run.output;
  // This searches the unfiltered output: the program ends on the key press, before a release is
  // reported.
  EXPECT_EQ(run.output.find("keyReleased"), std::string::npos);
}

TEST(Decoding, AProgramThatLoadsNoPictureStartsNoChild) {
  const ChildResult run = runScenario({"no-pictures"});
  ASSERT_TRUE(run.exited) << run.errors;
  // The scenario reports the count itself; other lines may surround it.
  EXPECT_TRUE(containsInOrder(linesOf(run.output), {"children 0"})) << run.output;
}

// The window is made once the picture heap is set up, so that its buffers and the OpenGL
// driver's come from the heap's huge pages, a fault for each huge page rather than for
// each small one, and not from mappings of their own.
TEST(WindowMemory, ItsBuffersComeFromThePictureHeap) {
#if defined(OF_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer's allocator takes no mallopt settings";
#endif
  const ChildResult run = runScenario({"window-memory"});
  EXPECT_EQ(run.output, "blocks mapped apart from the heap 0\n") << run.errors;
}

TEST(GameMode, AnUnavailableFormatIsReportedAndEveryFullscreenSwitchRefused) {
  // The virtual screen offers no 32-bit 60 Hz mode; GLUT then enters game mode as it can.
  const ChildResult run = runScenario({"game-mode"});
  // The whole output is compared, so a second error line from a fullscreen switch would fail the
  // test.
  EXPECT_EQ(run.output,
            "OF_ERROR: game mode error: selected format (1024x768:32@60) not available \n\n"
            "game mode entered\n"
            "mode 2\n");
}
