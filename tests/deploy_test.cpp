// The Debian package as a display gets it: unpacked into a folder of its own (as dpkg
// would install it, without changing the machine), its launcher shows a folder of
// pictures on the display, under a service manager's sandbox too, and stops the viewer
// when it is stopped or killed; its check says why a picture will not show; its user
// unit's start line shows the pictures.

#include "child_process.h"
#include "memory_left.h"
#include "picture_files.h"
#include "process_tree.h"
#include "sparse_pictures.h"
#include "unpacked_package.h"
#include "viewer_show.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>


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
  const std::string partial = deployScratch("partial");
  shell("rm -rf '" + partial + "' && mkdir -p '" + partial + "' && cp '" + goodFolder() + "/vistal3.jpg' '" + partial +
        "/'");
  struct Case {
    const char* name;
    std::string folder;
    std::string says;
  };
  for (const Case& c : {Case{"missing folder", deployScratch("nowhere"), "no picture folder"},
                        Case{"missing pictures", partial, "vistal2.jpg is missing"}}) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const ChildResult run = runChild({tool("vitrine-show"), c.folder});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "it started something";
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(linesOf(run.errors).size(), 1u) << run.errors;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
  }
  for (const Case& c : {Case{"no display", "", "no display: DISPLAY is not set"},
                        Case{"no X server there", ":473", "no X server answers on display :473"}}) {
    SCOPED_TRACE(c.name);
    ChildOptions options;
    options.environment = {"DISPLAY=" + c.folder};
    const ChildResult run = runChild({tool("vitrine-show"), goodFolder()}, options);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
  }
}

// The pids of the viewers started from the unpacked package.
// The processes running the installed viewer's program: the viewer, and the decoding child
// it keeps waiting for its next picture.
static std::vector<int> viewerProcesses(const std::string& root) {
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

// The viewers among them: not their decoding children.
static std::vector<int> viewersRunning(const std::string& root) {
  std::vector<int> viewers = viewerProcesses(root);
  for (const int viewer : std::vector<int>(viewers))
    for (const pid_t child : childrenOf(viewer))
      viewers.erase(std::remove(viewers.begin(), viewers.end(), child), viewers.end());
  return viewers;
}

// Stopped as a service manager stops it, the launcher stops the viewer and removes its
// run folder and its mark that the window is shown. With no folder given it shows the
// installed samples.
TEST_F(Package, StoppingTheLauncherStopsTheViewerAndLeavesNothing) {
  const std::string runs = deployScratch("runs");
  shell("rm -rf '" + runs + "' && mkdir -p '" + runs + "'");
  ASSERT_TRUE(waitForEmptyScreen());
  ChildOptions options;
  options.environment = {"RUNTIME_DIRECTORY=" + runs};
  options.whileRunning = [&](int launcher) {
    ASSERT_TRUE(waitForWindow());
    // One viewer (and the decoding child it keeps for its next picture).
    EXPECT_TRUE(eventually([&] { return viewersRunning(root).size() == 1u; }))
        << viewersRunning(root).size() << " viewer processes";
    // Stopped once it has marked the window shown, which must go with the run.
    EXPECT_TRUE(eventually([&] { return access((runs + "/shown").c_str(), F_OK) == 0; }))
        << "the launcher never marked the window shown";
    kill(launcher, SIGTERM);
  };
  const ChildResult run = runChild({tool("vitrine-show")}, options);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_TRUE(viewerProcesses(root).empty()) << "the viewer outlived its launcher";
  EXPECT_EQ(system(("test -z \"$(ls -A '" + runs + "')\"").c_str()), 0) << "the run folder was left behind";
}

static std::string emptyScratch(const std::string& name) {
  const std::string folder = deployScratch(name);
  shell("rm -rf '" + folder + "' && mkdir -p '" + folder + "'");
  return folder;
}

static bool isEmpty(const std::string& folder) {
  return system(("test -d '" + folder + "' && test -z \"$(ls -A '" + folder + "')\"").c_str()) == 0;
}

// Under a service manager's sandbox: /tmp/.X11-unix private (the X server reached only
// through its abstract socket), TMPDIR read-only. The launcher still shows the pictures,
// its run folder in the session's runtime folder.
TEST_F(Package, ShowsUnderAServiceManagersSandbox) {
  const std::string readOnly = emptyScratch("read-only");
  const std::string session = emptyScratch("session");
  // In a mount namespace of its own: the machine's mounts are not touched.
  const std::string sandbox = "mount -t tmpfs tmpfs /tmp/.X11-unix && mount --bind \"$TMPDIR\" \"$TMPDIR\" && "
                              "mount -o remount,bind,ro \"$TMPDIR\" && exec \"$@\"";
  ASSERT_TRUE(waitForEmptyScreen());
  ChildOptions options;
  options.environment = {"TMPDIR=" + readOnly, "XDG_RUNTIME_DIR=" + session, "RUNTIME_DIRECTORY="};
  options.whileRunning = [&](int) {
    ASSERT_TRUE(waitForWindow());
    EXPECT_TRUE(waitForPicture(0));
    EXPECT_FALSE(isEmpty(session)) << "no run folder in XDG_RUNTIME_DIR";
    xdotool("key Escape");
  };
  const ChildResult run = runChild({"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "sh", "-c", sandbox,
                                    "sandbox", tool("vitrine-show"), goodFolder()},
                                   options);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_TRUE(isEmpty(session)) << "the run folder was left behind";
}

// Killed outright, the launcher takes the viewer with it, and the run folder it could not
// remove is removed by the next start.
TEST_F(Package, KilledOutrightTheLauncherLeavesNoViewerAndNoPileOfRunFolders) {
  const std::string runs = emptyScratch("killed-runs");
  ASSERT_TRUE(waitForEmptyScreen());
  ChildOptions options;
  options.environment = {"RUNTIME_DIRECTORY=" + runs};
  double viewerOutlivedSeconds = -1;
  options.whileRunning = [&](int launcher) {
    ASSERT_TRUE(waitForWindow());
    ASSERT_TRUE(eventually([&] { return viewersRunning(root).size() == 1u; }));
    kill(launcher, SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return viewerProcesses(root).empty(); })) << "the viewer outlived its launcher";
    viewerOutlivedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  };
  const ChildResult killed = runChild({tool("vitrine-show"), goodFolder()}, options);
  EXPECT_EQ(killed.signal, SIGKILL);
  RecordProperty("viewer_outlived_its_launcher_seconds", std::to_string(viewerOutlivedSeconds));
  EXPECT_FALSE(isEmpty(runs)) << "a launcher killed outright cannot remove its run folder";

  ASSERT_TRUE(waitForEmptyScreen());
  options.whileRunning = [&](int) {
    ASSERT_TRUE(waitForWindow());
    xdotool("key Escape");
  };
  const ChildResult next = runChild({tool("vitrine-show"), goodFolder()}, options);
  EXPECT_EQ(next.exitStatus, 0) << next.errors;
  EXPECT_TRUE(isEmpty(runs)) << "run folders pile up across starts";
}

// A viewer ended by a signal fails the launcher, which is what restarts it on failure; run
// as the service runs it, the launcher names the signal in the service's journal.
TEST_F(Package, AViewerEndedByASignalFailsTheLauncher) {
  const std::string runs = emptyScratch("ended-runs");
  for (const int signal : {SIGSEGV, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    ASSERT_TRUE(waitForEmptyScreen());
    ChildOptions options;
    options.environment = {"RUNTIME_DIRECTORY=" + runs};
    options.whileRunning = [&](int) {
      ASSERT_TRUE(waitForWindow());
      ASSERT_TRUE(eventually([&] { return viewersRunning(root).size() == 1u; }));
      kill(viewersRunning(root).front(), signal);
    };
    const ChildResult run = runChild({tool("vitrine-show"), goodFolder()}, options);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 128 + signal) << run.errors;
    EXPECT_NE(run.errors.find(std::string("vitrine-show: the viewer was ended by SIG") + sigabbrev_np(signal)),
              std::string::npos)
        << run.errors;
  }
}

// Each picture is judged by the memory the ones before it leave, as the viewer holds its
// three: with 950 MiB in all, as a small board leaves its viewer, two 48-megapixel photos
// show whole and the third scaled down for the memory left, and the check says so.
TEST_F(Package, TheCheckJudgesEachPictureByTheMemoryTheOnesBeforeItLeave) {
  const MemoryLeft board(size_t(950) << 20, MemoryLeft::inAll);
  const ChildResult run = runChild({tool("vitrine-check"), fixture("show-large/data")});
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
  const auto lines = linesOf(run.output);
  ASSERT_EQ(lines.size(), 4u) << run.output;
  for (size_t i = 1; i < 3; i++) {
    EXPECT_NE(lines[i].find(" 8064x6048 24-bit, fits this display's textures ("), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find("for the memory left"), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find(": shows"), std::string::npos) << lines[i];
  }
  EXPECT_NE(lines[3].find(", scaled to 4032x3024 for the memory left: at 8064x6048 its load needs 438.9 MB and "),
            std::string::npos)
      << lines[3];
  EXPECT_NE(lines[3].find(": shows"), std::string::npos) << lines[3];
}

// One line a picture with the right verdict, status 0 only when all three show.
TEST_F(Package, TheCheckSaysWhichPicturesShowAndWhy) {
  const ChildResult good = runChild({tool("vitrine-check"), goodFolder()});
  EXPECT_EQ(good.exitStatus, 0) << good.output << good.errors;
  const auto goodLines = linesOf(good.output);
  ASSERT_EQ(goodLines.size(), 4u) << good.output;
  for (size_t i = 1; i < 4; i++) EXPECT_NE(goodLines[i].find(": shows"), std::string::npos) << goodLines[i];
  // The display's texture limit, as the check read it.
  int largestSide = 0;
  const size_t fits = goodLines[1].find("fits this display's textures (");
  ASSERT_NE(fits, std::string::npos) << goodLines[1];
  ASSERT_EQ(sscanf(goodLines[1].c_str() + fits, "fits this display's textures (%d pixels a side)", &largestSide), 1);

  // With no display (a kiosk's check runs before its compositor): all but the texture limit.
  ChildOptions noDisplay;
  noDisplay.environment = {"DISPLAY="};
  const ChildResult blind = runChild({tool("vitrine-check"), goodFolder()}, noDisplay);
  EXPECT_EQ(blind.exitStatus, 0) << blind.output << blind.errors;
  const auto blindLines = linesOf(blind.output);
  ASSERT_EQ(blindLines.size(), 4u) << blind.output;
  EXPECT_NE(blindLines[0].find("(no display: the texture limit is checked by the viewer when it starts)"),
            std::string::npos) << blindLines[0];
  for (size_t i = 1; i < 4; i++) {
    EXPECT_NE(blindLines[i].find(", textures not checked (no display), its load needs"), std::string::npos)
        << blindLines[i];
    EXPECT_NE(blindLines[i].find(": shows"), std::string::npos) << blindLines[i];
  }

  // vistal3: wider than this display's textures, shown scaled to fit them; vistal2: a
  // picture the decoder crashes on; vistal1: missing.
  const std::string bad = deployScratch("bad");
  shell("rm -rf '" + bad + "' && mkdir -p '" + bad + "' && cp '" + fixture("decoder-faults/psd-overruns-its-buffer.psd") +
        "' '" + bad + "/vistal2.jpg'");
  writeSolidJpeg(bad + "/vistal3.jpg", 40000, 2, 10, 200, 60);
  const ChildResult run = runChild({tool("vitrine-check"), bad});
  EXPECT_EQ(run.exitStatus, 1);
  const auto lines = linesOf(run.output);
  ASSERT_EQ(lines.size(), 5u) << run.output;
  const std::string side = std::to_string(largestSide);
  EXPECT_NE(lines[1].find("vistal3.jpg: found, regular file, JPEG 40000x2 24-bit, shown scaled to " + side +
                          "x1 (this display's textures hold " + side + " pixels a side), its load needs "),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find(": shows"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("vistal2.jpg: found, regular file, PSD 16x12 8-bit, fits this display's textures"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(", the decoder crashed on it (SIG"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], "vistal1.jpg: missing: will not show");
  EXPECT_EQ(lines[4], "a picture that will not show leaves a white field in its place");

  // A picture the user cannot read, checked as an ordinary user (root reads everything).
  if (geteuid() == 0) {
    shell("cp '" + goodFolder() + "/vistal1.jpg' '" + bad + "/' && chmod 000 '" + bad + "/vistal1.jpg'");
    const ChildResult unreadable = runChild({"/usr/sbin/runuser", "-u", "nobody", "--", tool("vitrine-check"), bad});
    const auto unreadableLines = linesOf(unreadable.output);
    ASSERT_EQ(unreadableLines.size(), 5u) << unreadable.output << unreadable.errors;
    EXPECT_EQ(unreadableLines[3], "vistal1.jpg: not readable (Permission denied): will not show");
  }
}

// A folder named from where the check runs, as an operator types it: below the current
// folder, or the current folder itself; each step judges the file the folder holds. A
// small file declaring a huge picture is refused for what it cannot hold.
TEST_F(Package, TheCheckJudgesARelativeFolderAsGiven) {
  const std::string folder = deployScratch("relative/pictures");
  shell("rm -rf '" + folder + "' && mkdir -p '" + folder + "' && cp '" + goodFolder() + "/vistal3.jpg' '" +
        goodFolder() + "/vistal1.jpg' '" + folder + "/' && cp '" + fixture("hostile/png-60000x60000-rgba.png") +
        "' '" + folder + "/vistal2.jpg'");
  for (const auto& [from, named] : {std::pair<std::string, std::string>{deployScratch("relative"), "pictures"},
                                    std::pair<std::string, std::string>{folder, "."}}) {
    SCOPED_TRACE("vitrine-check " + named + " in " + from);
    ChildOptions options;
    options.workingDirectory = from;
    const ChildResult run = runChild({tool("vitrine-check"), named}, options);
    EXPECT_EQ(run.exitStatus, 1) << run.output << run.errors;
    const auto lines = linesOf(run.output);
    ASSERT_EQ(lines.size(), 5u) << run.output;
    EXPECT_NE(lines[1].find("vistal3.jpg: found, regular file, JPEG"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(": shows"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "vistal2.jpg: found, regular file, PNG 60000x60000 32-bit, declares 60000x60000 pixels, "
                        "which 68 bytes of PNG cannot hold: will not show");
    EXPECT_NE(lines[3].find(": shows"), std::string::npos) << lines[3];
  }
}

// A picture whose header runs past what a header may take is named so: left to the
// decoder where it may still be a picture, refused where the decoder would walk it as long.
TEST_F(Package, TheCheckSaysWhichBudgetAPictureRanPast) {
  const std::string folder = deployScratch("budget");
  shell("rm -rf '" + folder + "' && mkdir -p '" + folder + "' && cp '" + goodFolder() + "/vistal1.jpg' '" + folder + "/'");
  for (const SparsePicture& picture : sparsePictures()) {
    const std::string name = picture.name == std::string("PngOfEmptyChunks")       ? "vistal3.jpg"
                             : picture.name == std::string("XbmWithAnEndlessLine") ? "vistal2.jpg"
                                                                                    : "";
    if (!name.empty()) shell("mv '" + writeSparsePicture(picture, folder) + "' '" + folder + "/" + name + "'");
  }
  const ChildResult run = runChild({tool("vitrine-check"), folder});
  EXPECT_EQ(run.exitStatus, 1);
  const auto lines = linesOf(run.output);
  ASSERT_EQ(lines.size(), 5u) << run.output;
  EXPECT_NE(lines[1].find("vistal3.jpg: found, regular file, PNG, the PNG's chunks run past what a header may take, "
                          "size known only once decoded, the decoder found no picture it could give"),
            std::string::npos)
      << lines[1];
  EXPECT_EQ(lines[2], "vistal2.jpg: found, regular file, XBM, the XBM's lines run past what a header may take: will not show");
  EXPECT_NE(lines[3].find(": shows"), std::string::npos) << lines[3];
}

// A photo whose profile means other colours than sRGB's: the check says it is converted,
// and from which profile; one whose profile cannot be read shows, and the check says so.
// The package depends on Little CMS, which converts them.
TEST_F(Package, TheCheckSaysWhatBecameOfAPicturesColours) {
  const std::string folder = deployScratch("colours");
  shell("rm -rf '" + folder + "' && mkdir -p '" + folder + "' && cp '" + fixture("colour/adobe.jpg") + "' '" + folder +
        "/vistal3.jpg' && cp '" + fixture("colour/profile-cut-short.jpg") + "' '" + folder + "/vistal2.jpg' && cp '" +
        goodFolder() + "/vistal1.jpg' '" + folder + "/'");
  const ChildResult run = runChild({tool("vitrine-check"), folder});
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
  const auto lines = linesOf(run.output);
  ASSERT_EQ(lines.size(), 4u) << run.output;
  EXPECT_NE(lines[1].find(", converted from its colour profile (Compatible with Adobe RGB (1998)): shows"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find(", its colour profile could not be read: shown as sRGB: shows"), std::string::npos)
      << lines[2];

  const ChildResult depends = runChild({"/bin/sh", "-c", "dpkg-deb -f \"$(ls " PACKAGE_DIR "/vitrine_*.deb)\" Depends"});
  EXPECT_NE(depends.output.find("liblcms2-2"), std::string::npos) << depends.output << depends.errors;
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
  const std::string unit = installedText("/usr/lib/systemd/user/vitrine.service");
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
