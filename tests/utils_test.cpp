// Data paths, power-of-two sizes and the clock's arithmetic.

#include "file_tree.h"
#include "ofMath.h"
#include "ofUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// alphanumeric.
struct DataPathCase {
  const char* name;
  const char* input;
  bool absolute;
  const char* workingDirectory;  // null: the working directory does not matter
  const char* expected;
};

class DataPath : public ::testing::TestWithParam<DataPathCase> {};

TEST_P(DataPath, ResolvesAgainstTheDataFolder) {
  const DataPathCase& c = GetParam();
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  if (c.workingDirectory != nullptr) {
    ASSERT_EQ(chdir(c.workingDirectory), 0) << c.workingDirectory;
  }

  const std::string input = c.input;
  const std::string resolved = ofToDataPath(input, c.absolute);

  // The working directory belongs to the whole process, so it is restored before the results are
  // checked.
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(resolved, c.expected);
  EXPECT_EQ(input, c.input) << "the caller's string is not changed";
}

// The rows fix when the prefix is added. A leading ../../../data/ is recognised only with its
// final slash and in exactly this case; a leading slash or a drive letter also leaves the path
// alone. An absolute result puts the working directory and a slash in front, so starting at "/"
// gives two slashes.
INSTANTIATE_TEST_SUITE_P(
    Table, DataPath,
    ::testing::Values(
        DataPathCase{"BareName", "vistal1.jpg", false, nullptr, "../../../data/vistal1.jpg"},
        DataPathCase{"AlreadyInDataFolder", "../../../data/vistal1.jpg", false, nullptr, "../../../data/vistal1.jpg"},
        DataPathCase{"Absolute", "/srv/show/a.png", false, nullptr, "/srv/show/a.png"},
        DataPathCase{"DriveLetter", "C:/pictures/a.png", false, nullptr, "C:/pictures/a.png"},
        DataPathCase{"OneCharacter", "a", false, nullptr, "../../../data/a"},
        DataPathCase{"DataFolderWithoutSlash", "../../../data", false, nullptr, "../../../data/../../../data"},
        DataPathCase{"SubfolderNamedData", "data/a.png", false, nullptr, "../../../data/data/a.png"},
        DataPathCase{"CaseMatters", "../../../DATA/a.png", false, nullptr, "../../../data/../../../DATA/a.png"},
        DataPathCase{"Empty", "", false, nullptr, "../../../data/"},
        DataPathCase{"AbsoluteAskedFor", "vistal1.jpg", true, "/usr/share", "/usr/share/../../../data/vistal1.jpg"},
        DataPathCase{"AbsoluteAskedForAtRoot", "vistal1.jpg", true, "/", "//../../../data/vistal1.jpg"},
        DataPathCase{"AbsoluteAskedForAbsolute", "/srv/show/a.png", true, "/usr", "/srv/show/a.png"}),
    [](const ::testing::TestParamInfo<DataPathCase>& info) { return std::string(info.param.name); });

TEST(DataPathTest, WorkingDirectoryTooLongForItsBufferLeavesTheRelativePath) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // mkdtemp writes the folder's real name over the Xs, so this must be a writable array.
  char base[] = "/tmp/vitrine-deep-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  ASSERT_EQ(chdir(base), 0);
  // Nest folders until the working directory's name passes 1024 bytes.
  const std::string segment(200, 'd');
  std::string deep = base;
  // Each round adds 201 characters to the 24 of the base, so six folders give 1230. Entering them
  // one by one keeps the path passed to each call short.
  while (deep.size() < 1200) {
    ASSERT_EQ(mkdir(segment.c_str(), 0700), 0);
    ASSERT_EQ(chdir(segment.c_str()), 0);
    deep += "/" + segment;
  }

  const std::string resolved = ofToDataPath("a.png", true);

  // Leaves the nested folders before they are removed.
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(resolved, "../../../data/a.png");
  ASSERT_EQ(system(("rm -rf " + std::string(base)).c_str()), 0);
}

// Zero and negative inputs give 1, and exact powers of two stay as they are.
TEST(NextPow2, RoundsUpToAPowerOfTwo) {
  const struct {
    int input, expected;
  } cases[] = {{0, 1}, {-5, 1}, {INT_MIN, 1}, {1, 1}, {2, 2}, {3, 4}, {640, 1024}, {1024, 1024}, {1025, 2048},
               {(1 << 30) - 1, 1 << 30}, {1 << 30, 1 << 30}};
  for (const auto& c : cases) EXPECT_EQ(ofNextPow2(c.input), c.expected) << "input " << c.input;
}

TEST(NextPow2, InputsBeyondTheLargestIntPowerOfTwoSaturate) {
  // The next power, 1 << 31, does not fit in an int, so the result stays at 1 << 30.
  for (int input : {(1 << 30) + 1, INT_MAX - 1, INT_MAX}) EXPECT_EQ(ofNextPow2(input), 1 << 30) << "input " << input;
}

TEST(Clock, SystemTimeIsTheTimeOfDayInMillisecondsReducedTo32Bits) {
  timeval before, after;
  gettimeofday(&before, nullptr);
  const int now = ofGetSystemTime();
  gettimeofday(&after, nullptr);
  // Multiplies in 64 bits and then keeps the low 32, read as signed: 5,000,000 seconds are
  // 5,000,000,000 ms, which reduce to 705,032,704.
  const auto reduce = [](const timeval& t) {
    return int32_t(uint32_t(uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_usec / 1000)));
  };
  // The readings are compared by their difference, because a plain >= would fail if the 32-bit
  // count wrapped between them.
  EXPECT_GE(ofElapsedMillisBetween(reduce(before), now), 0);
  EXPECT_LE(ofElapsedMillisBetween(now, reduce(after)), 50);
}

TEST(Clock, ElapsedTimeIsRightAcrossAWrapOfTheSystemTime) {
  // Differences are taken modulo 2^32 and read as signed. From INT_MAX - 499 it is 499 ms to
  // INT_MAX, 1 across the wrap and 1000 beyond it, 1500 in all. From INT_MIN + 5 to INT_MAX the
  // distance is 2^32 - 6, which reads as -6.
  const struct {
    int origin, now, expected;
  } cases[] = {
      {1000, 2500, 1500},
      {INT_MAX, INT_MIN, 1},                    // the wrap itself
      {INT_MAX - 499, INT_MIN + 1000, 1500},    // a wrap between origin and query
      {-3000, 2000, 5000},                      // through zero
      {INT_MIN + 5, INT_MAX, -6},               // the clock set back across the wrap
      {2000, 1000, -1000},                      // the clock set back: nothing corrects it
      {0, INT_MAX, INT_MAX},                    // the longest measurable span
  };
  for (const auto& c : cases)
    EXPECT_EQ(ofElapsedMillisBetween(c.origin, c.now), c.expected) << c.origin << " to " << c.now;
}

TEST(Clock, ResetMakesNowTheOrigin) {
  usleep(30 * 1000);  // the origin set when the process started lies further back
  // Read before the reset, so this time cannot lie after the new origin and gives an upper bound
  // for the elapsed time.
  const int before = ofGetSystemTime();
  ofResetElapsedTimeCounter();
  const int millis = ofGetElapsedTimeMillis();
  const float seconds = ofGetElapsedTimef();
  const int after = ofGetSystemTime();
  // No more time has passed since the new origin than since just before the reset.
  EXPECT_GE(millis, 0);
  EXPECT_LE(millis, ofElapsedMillisBetween(before, after));
  EXPECT_GE(seconds, 0.0f);
  EXPECT_LE(seconds, float(ofElapsedMillisBetween(before, ofGetSystemTime())) / 1000.0f);

  usleep(120 * 1000);
  // Only lower bounds are checked, since a sleep may last longer than asked.
  EXPECT_GE(ofGetElapsedTimeMillis(), 120);
  EXPECT_GE(ofGetElapsedTimef(), 0.12f);
}

TEST(Clock, ElapsedSecondsAreTheMillisecondsOverAThousand) {
  // The float conversion shares the millisecond count, so one reading pins the other.
  for (int i = 0; i < 20; i++) {
    // The seconds are read between two millisecond readings, so the bounds hold even if the clock
    // ticks in between.
    const int millis = ofGetElapsedTimeMillis();
    const float seconds = ofGetElapsedTimef();
    const int millisAfter = ofGetElapsedTimeMillis();
    EXPECT_GE(seconds, float(millis) / 1000.0f);
    EXPECT_LE(seconds, float(millisAfter) / 1000.0f);
  }
}
