// The Debian package as a kiosk gets it: unpacked into a folder of its own (as dpkg would
// install it, without changing the machine), its launcher shows a folder of pictures on
// the display and stops the viewer when it is stopped, its check says why a picture will
// not show, and its service unit passes systemd's own review.

#include "child_process.h"
#include "picture_files.h"
#include "viewer_show.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

static std::string scratch(const std::string& name) {
  return testing::TempDir() + "vitrine-deploy-" + name;
}

static void shell(const std::string& command) {
  ASSERT_EQ(system(command.c_str()), 0) << command;
}

// The package built by scripts/package, unpacked once for the whole suite.
class Package : public ::testing::Test {
protected:
  static std::string root;

  static void SetUpTestSuite() {
    root = scratch("root");
    const std::string command = "rm -rf '" + root + "' && dpkg -x \"$(ls " PACKAGE_DIR "/vitrine_*.deb)\" '" + root + "'";
    if (system(command.c_str()) != 0) root.clear();
  }
  void SetUp() override { ASSERT_FALSE(root.empty()) << "no package in " PACKAGE_DIR ": scripts/package makes it"; }

  static std::string tool(const char* name) { return root + "/usr/bin/" + name; }

  // A folder with the test show's three pictures, each one colour with a quarter of another.
  static std::string goodFolder() { return showStartFolder() + "/../../../data"; }
};
std::string Package::root;

TEST_F(Package, ShowsAFolderAdvancesOnAClickAndEndsWithTheViewersStatus) {
  ASSERT_TRUE(waitForEmptyScreen());
  ChildOptions options;
  options.whileRunning = [](int) {
    ASSERT_TRUE(waitForWindow());
    ASSERT_TRUE(waitForPicture(0));
    clickInWindow(600, 400);
    EXPECT_TRUE(waitForPicture(1));
    xdotool("key Escape");
  };
  const ChildResult run = runChild({tool("vitrine-show"), goodFolder()}, options);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
}

// A bad folder fails before anything starts: one line that says what is wrong, status 2.
TEST_F(Package, ABadFolderFailsWithOneLineAndStartsNothing) {
  const std::string partial = scratch("partial");
  shell("rm -rf '" + partial + "' && mkdir -p '" + partial + "' && cp '" + goodFolder() + "/vistal3.jpg' '" + partial +
        "/'");
  struct Case {
    const char* name;
    std::string folder;
    std::string says;
  };
  for (const Case& c : {Case{"missing folder", scratch("nowhere"), "no picture folder"},
                        Case{"missing pictures", partial, "vistal2.jpg is missing"}}) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const ChildResult run = runChild({tool("vitrine-show"), c.folder});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "it started something";
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(linesOf(run.errors).size(), 1u) << run.errors;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
  }
  ChildOptions noDisplay;
  noDisplay.environment = {"DISPLAY="};
  const ChildResult run = runChild({tool("vitrine-show"), goodFolder()}, noDisplay);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.errors.find("no display"), std::string::npos) << run.errors;
}

// The pids of the viewers started from the unpacked package.
static std::vector<int> viewersRunning(const std::string& root) {
  std::vector<int> pids;
  const std::string viewer = root + "/usr/libexec/vitrine/vitrine";
  DIR* proc = opendir("/proc");
  while (const dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
    char target[4096];
    const std::string exe = std::string("/proc/") + entry->d_name + "/exe";
    const ssize_t length = readlink(exe.c_str(), target, sizeof target);
    if (length > 0 && std::string(target, size_t(length)) == viewer) pids.push_back(atoi(entry->d_name));
  }
  if (proc != nullptr) closedir(proc);
  return pids;
}

// Stopped as a service manager stops it, the launcher stops the viewer and removes its
// run folder. With no folder given it shows the installed samples.
TEST_F(Package, StoppingTheLauncherStopsTheViewerAndLeavesNothing) {
  const std::string runs = scratch("runs");
  shell("rm -rf '" + runs + "' && mkdir -p '" + runs + "'");
  ASSERT_TRUE(waitForEmptyScreen());
  ChildOptions options;
  options.environment = {"TMPDIR=" + runs};
  options.whileRunning = [&](int launcher) {
    ASSERT_TRUE(waitForWindow());
    // One viewer, once its children that decode the pictures have ended.
    EXPECT_TRUE(eventually([&] { return viewersRunning(root).size() == 1u; }))
        << viewersRunning(root).size() << " viewer processes";
    kill(launcher, SIGTERM);
  };
  const ChildResult run = runChild({tool("vitrine-show")}, options);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_TRUE(viewersRunning(root).empty()) << "the viewer outlived its launcher";
  EXPECT_EQ(system(("test -z \"$(ls -A '" + runs + "')\"").c_str()), 0) << "the run folder was left behind";
}

// One line a picture with the right verdict, status 0 only when all three show.
TEST_F(Package, TheCheckSaysWhichPicturesShowAndWhy) {
  const ChildResult good = runChild({tool("vitrine-check"), goodFolder()});
  EXPECT_EQ(good.exitStatus, 0) << good.output << good.errors;
  const auto goodLines = linesOf(good.output);
  ASSERT_EQ(goodLines.size(), 4u) << good.output;
  for (size_t i = 1; i < 4; i++) EXPECT_NE(goodLines[i].find(": shows"), std::string::npos) << goodLines[i];

  // vistal3: too large for this display's textures; vistal2: a picture the decoder
  // crashes on; vistal1: missing.
  const std::string bad = scratch("bad");
  shell("rm -rf '" + bad + "' && mkdir -p '" + bad + "' && cp '" + fixture("decoder-faults/psd-overruns-its-buffer.psd") +
        "' '" + bad + "/vistal2.jpg'");
  writeSolidJpeg(bad + "/vistal3.jpg", 40000, 2, 10, 200, 60);
  const ChildResult run = runChild({tool("vitrine-check"), bad});
  EXPECT_EQ(run.exitStatus, 1);
  const auto lines = linesOf(run.output);
  ASSERT_EQ(lines.size(), 4u) << run.output;
  EXPECT_NE(lines[1].find("vistal3.jpg: found, regular file, JPEG 40000x2 24-bit, larger than this display's textures"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("vistal2.jpg: found, regular file, PSD 16x12 8-bit, fits this display's textures"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(", the decoder crashed on it (SIG"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], "vistal1.jpg: missing: will not show");

  // A picture the user cannot read, checked as an ordinary user (root reads everything).
  if (geteuid() == 0) {
    shell("cp '" + goodFolder() + "/vistal1.jpg' '" + bad + "/' && chmod 000 '" + bad + "/vistal1.jpg'");
    const ChildResult unreadable = runChild({"/usr/sbin/runuser", "-u", "nobody", "--", tool("vitrine-check"), bad});
    const auto unreadableLines = linesOf(unreadable.output);
    ASSERT_EQ(unreadableLines.size(), 4u) << unreadable.output << unreadable.errors;
    EXPECT_EQ(unreadableLines[3], "vistal1.jpg: not readable (Permission denied): will not show");
  }
}

// The user unit passes systemd's review with its paths where the package put them.
TEST_F(Package, TheServiceUnitPassesSystemdAnalyzeVerify) {
  const std::string unit = root + "/usr/lib/systemd/user/vitrine.service";
  const std::string checked = scratch("unit/vitrine.service");
  shell("mkdir -p '" + scratch("unit") + "' && sed 's#/usr/#" + root + "/usr/#g' '" + unit + "' > '" + checked + "'");
  const ChildResult run = runChild({"/usr/bin/systemd-analyze", "verify", "--man=no", checked});
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
  EXPECT_EQ(run.errors, "");
  std::ifstream text(unit);
  const std::string contents((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
  for (const char* line : {"Restart=on-failure", "MemoryMax=", "ExecStart=/usr/bin/vitrine-show ${VITRINE_PICTURES}",
                           "Environment=VITRINE_PICTURES=/usr/share/vitrine/pictures"})
    EXPECT_NE(contents.find(line), std::string::npos) << line;
}

// The value after "Key=" on the unit's line that starts with it.
static std::string unitValue(const std::string& unit, const std::string& key) {
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

// The colour ImageMagick gives a point of a picture stretched over 1024x768.
static Rgb stretchedPixel(const std::string& picture, int x, int y) {
  const std::string command = "convert '" + picture + "' -resize '1024x768!' -format '%[fx:int(255*p{" +
                              std::to_string(x) + "," + std::to_string(y) + "}.r)] %[fx:int(255*p{" + std::to_string(x) +
                              "," + std::to_string(y) + "}.g)] %[fx:int(255*p{" + std::to_string(x) + "," +
                              std::to_string(y) + "}.b)]' info:";
  Rgb colour;
  if (FILE* out = popen(command.c_str(), "r")) {
    if (fscanf(out, "%d %d %d", &colour.r, &colour.g, &colour.b) != 3) colour = Rgb{-1, -1, -1};
    pclose(out);
  }
  return colour;
}

// The unit's start line, run as the service manager runs it (its environment line, the
// user's home as working directory, the paths where the package put them), shows the
// installed samples and ends with the viewer's status.
TEST_F(Package, TheUnitsStartLineShowsThePictures) {
  std::ifstream text(root + "/usr/lib/systemd/user/vitrine.service");
  const std::string unit((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
  const std::string environment = unitValue(unit, "Environment");
  std::string start = unitValue(unit, "ExecStart");
  ASSERT_EQ(environment.rfind("VITRINE_PICTURES=/usr/", 0), 0u) << environment;
  const std::string pictures = root + environment.substr(std::string("VITRINE_PICTURES=").size());
  const std::string variable = "${VITRINE_PICTURES}";
  const size_t at = start.find(variable);
  ASSERT_NE(at, std::string::npos) << start;
  start.replace(at, variable.size(), pictures);
  ASSERT_EQ(start.rfind("/usr/bin/vitrine-show ", 0), 0u) << start;
  const std::string program = root + start.substr(0, start.find(' '));

  const Rgb expected = stretchedPixel(pictures + "/vistal3.jpg", 700, 500);
  ASSERT_TRUE(waitForEmptyScreen());
  ChildOptions options;
  options.workingDirectory = getenv("HOME") != nullptr ? getenv("HOME") : "/";
  options.environment = {"VITRINE_PICTURES=" + pictures};
  options.whileRunning = [&](int) {
    ASSERT_TRUE(waitForWindow());
    EXPECT_TRUE(waitForScreenColour(onScreen(700, 500).x, onScreen(700, 500).y, expected))
        << "shows " << describe(windowPixel(700, 500)) << ", the first sample has " << describe(expected);
    xdotool("key Escape");
  };
  const ChildResult run = runChild({program, pictures}, options);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
}
