// The package's systemd units, and the kiosk they make: every unit passes systemd's own
// review, the kiosk unit's hardening rates as exposed as little as promised, each path
// unit watches its service's folder and restarts that service, and the kiosk unit's own
// start and stop lines, run as its user would run them under the real compositor (cage,
// headless, in namespaces of the test's own), show the pictures full screen, advance on a
// click and end cleanly.

#include "child_process.h"
#include "polling.h"
#include "unpacked_package.h"
#include "viewer_show.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <future>
#include <sstream>
#include <string>
#include <vector>

static const char* const systemUnits = "/usr/lib/systemd/system/";
static const char* const userUnits = "/usr/lib/systemd/user/";

// Copies the package's units of one kind into a scratch folder for systemd-analyze, the
// package's own programs named where it was unpacked (cage and the rest stay the machine's).
static std::string unitsToCheck(const std::string& root, const char* kind, const std::string& name) {
  const std::string folder = deployScratch(name);
  shell("rm -rf '" + folder + "' && cp -r '" + root + kind + "' '" + folder + "' && sed -i 's#/usr/bin/vitrine#" + root +
        "/usr/bin/vitrine#g' '" + folder + "'/*.service");
  return folder;
}

// The package's units, read from where it installs them.
class Units : public Package {};

TEST_F(Units, EveryUnitPassesSystemdAnalyzeVerify) {
  const std::string system = unitsToCheck(root, systemUnits, "system-units");
  const std::string user = unitsToCheck(root, userUnits, "user-units");
  const std::string runtime = deployScratch("user-runtime");
  shell("mkdir -p -m 0700 '" + runtime + "'");
  struct Case {
    const char* kind;
    std::vector<std::string> command;
  };
  for (const Case& c :
       {Case{"system", {"/usr/bin/systemd-analyze", "verify", "--man=no", system + "/vitrine-kiosk.service",
                        system + "/vitrine-kiosk-pictures.path", system + "/vitrine-kiosk-pictures.service"}},
        Case{"user", {"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime, "/usr/bin/systemd-analyze", "verify", "--user",
                      "--man=no", user + "/vitrine.service", user + "/vitrine-pictures.path",
                      user + "/vitrine-pictures.service"}}}) {
    SCOPED_TRACE(c.kind);
    const ChildResult run = runChild(c.command);
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_EQ(run.errors, "");
  }
}

// The kiosk's user and pictures' folder, made as the package's install makes them, in a
// scratch root: a user with no shell, its home the state folder, in the console's groups;
// the samples copied once, never over the operator's pictures.
TEST_F(Units, TheKiosksUserAndFolderAreMadeInTheirPlace) {
  const std::string scratchRoot = deployScratch("made-root");
  shell("rm -rf '" + scratchRoot + "' && cp -a '" + root + "' '" + scratchRoot + "' && mkdir -p '" + scratchRoot + "/etc'");
  shell("systemd-sysusers --root='" + scratchRoot + "' '" + scratchRoot + "/usr/lib/sysusers.d/vitrine.conf'");
  shell("grep -q '^vitrine:x:[0-9]*:[0-9]*:vitrine kiosk:/var/lib/vitrine:/usr/sbin/nologin$' '" + scratchRoot +
        "/etc/passwd'");
  for (const char* group : {"video", "render", "input"})
    shell(std::string("grep -q '^") + group + ":.*vitrine' '" + scratchRoot + "/etc/group'");

  const std::string tmpfiles = "systemd-tmpfiles --create --root='" + scratchRoot + "' '" + scratchRoot +
                               "/usr/lib/tmpfiles.d/vitrine.conf'";
  shell(tmpfiles);
  const std::string pictures = scratchRoot + "/var/lib/vitrine/pictures";
  shell("cmp '" + pictures + "/vistal1.jpg' '" + root + "/usr/share/vitrine/pictures/vistal1.jpg'");
  shell("echo operator > '" + pictures + "/vistal1.jpg'");
  shell(tmpfiles);
  shell("grep -qx operator '" + pictures + "/vistal1.jpg'");
}

// systemd's own rating of the kiosk unit's exposure, offline, as the package installs it.
TEST_F(Units, TheKioskUnitIsHardenedToAnExposureOfAtMostOnePointThree) {
  const std::string system = unitsToCheck(root, systemUnits, "rated-units");
  const ChildResult run =
      runChild({"/usr/bin/systemd-analyze", "security", "--offline=true", "--no-pager", system + "/vitrine-kiosk.service"});
  const std::string label = "Overall exposure level for vitrine-kiosk.service: ";
  const size_t at = run.output.find(label);
  ASSERT_NE(at, std::string::npos) << run.output << run.errors;
  const double exposure = atof(run.output.c_str() + at + label.size());
  RecordProperty("exposure", std::to_string(exposure));
  EXPECT_GT(exposure, 0.0) << run.output;
  EXPECT_LE(exposure, 1.3) << run.output;
}

// Each path unit watches the folder its service shows and, through its own service,
// restarts that service without waiting for it.
TEST_F(Units, EachPathUnitWatchesItsServicesFolderAndRestartsIt) {
  struct Case {
    std::string units;       // where the service and its path unit are
    const char* service;     // the service's name
    std::string folderFrom;  // the file that sets its VITRINE_PICTURES
    const char* restart;
  };
  for (const Case& c : {Case{systemUnits, "vitrine-kiosk", std::string(systemUnits) + "vitrine-kiosk.service.d/pictures.conf",
                             "/bin/systemctl --no-block try-restart vitrine-kiosk.service"},
                        Case{userUnits, "vitrine", std::string(userUnits) + "vitrine.service",
                             "/bin/systemctl --user --no-block try-restart vitrine.service"}}) {
    SCOPED_TRACE(c.service);
    const std::string service = installedText(c.units + c.service + ".service");
    const std::string path = installedText(c.units + c.service + "-pictures.path");
    const std::string restarter = installedText(c.units + c.service + "-pictures.service");
    const std::string folder = unitValue(installedText(c.folderFrom), "Environment");
    ASSERT_EQ(folder.rfind("VITRINE_PICTURES=/", 0), 0u) << folder;
    EXPECT_EQ(unitValue(path, "PathChanged"), folder.substr(std::string("VITRINE_PICTURES=").size()));
    EXPECT_EQ(unitValue(path, "Unit"), "") << "the path unit starts the service of its own name";
    EXPECT_EQ(unitValue(restarter, "ExecStart"), c.restart);
    EXPECT_EQ(unitValue(service, "Wants"), std::string(c.service) + "-pictures.path") << "nothing starts the path unit";
  }
}

// The script of a unit's "/bin/sh -c '...'" line; empty when the line is not one.
static std::string shellScript(const std::string& unit, const std::string& key) {
  const std::string line = unitValue(unit, key), shell = "/bin/sh -c '";
  if (line.rfind(shell, 0) != 0 || line.back() != '\'') return "";
  return line.substr(shell.size(), line.size() - shell.size() - 1);
}

// What no run in namespaces can show of the kiosk unit: any end of the viewer restarts
// it (Escape's status 0 too); the X server's abstract socket stays in a network of the
// kiosk's own; no login session is opened, so every process of the kiosk and its journal
// stay in the unit (seatd lends it the screen and the input devices, and the package
// brings seatd).
TEST_F(Units, TheKioskRestartsOnAnyEndKeepsItsNetworkAndItsProcessesToItself) {
  const std::string unit = installedText(std::string(systemUnits) + "vitrine-kiosk.service");
  EXPECT_EQ(unitValue(unit, "Restart"), "always");
  EXPECT_EQ(unitValue(unit, "PrivateNetwork"), "yes");
  EXPECT_EQ(unitValue(unit, "PAMName"), "");
  EXPECT_NE(unitValue(unit, "Environment").find("LIBSEAT_BACKEND=seatd"), std::string::npos);
  EXPECT_NE(unit.find("\nWants=seatd.service\n"), std::string::npos);
  const ChildResult recommends = runChild({"/bin/sh", "-c", "dpkg-deb -f " PACKAGE_DIR "/vitrine_*.deb Recommends"});
  EXPECT_NE(recommends.output.find("seatd"), std::string::npos) << recommends.output;
}

// The stop line runs after cage ended by itself too (Escape, a crash), with no main
// process: it then ends at once, and well.
TEST_F(Units, TheKioskStopLineWithNoMainProcessEndsAtOnce) {
  const std::string stop = shellScript(installedText(std::string(systemUnits) + "vitrine-kiosk.service"), "ExecStop");
  ASSERT_NE(stop, "");
  ChildOptions options;
  options.timeoutSeconds = eventDeadlineSeconds;
  const ChildResult run = runChild({"/usr/bin/env", "MAINPID=", "/bin/sh", "-c", stop}, options);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
}

// A start that shows nothing fails, and says why in one line. The line's minute of
// waiting is cut to three looks here, by a seq of the test's own ahead in PATH.
TEST_F(Units, TheKioskStartThatShowsNothingFailsAndSaysWhy) {
  const std::string startDone =
      shellScript(installedText(std::string(systemUnits) + "vitrine-kiosk.service"), "ExecStartPost");
  ASSERT_NE(startDone, "");
  const std::string folder = deployScratch("start-shows-nothing");
  shell("rm -rf '" + folder + "' && mkdir -p '" + folder + "/bin' '" + folder + "/runtime' && printf '#!/bin/sh\\necho 1 2 3\\n' > '" +
        folder + "/bin/seq' && chmod +x '" + folder + "/bin/seq'");
  ChildOptions options;
  options.timeoutSeconds = eventDeadlineSeconds;
  const ChildResult run = runChild({"/usr/bin/env", "PATH=" + folder + "/bin:/usr/bin:/bin",
                                    "RUNTIME_DIRECTORY=" + folder + "/runtime", "/bin/sh", "-c", startDone},
                                   options);
  EXPECT_EQ(run.exitStatus, 1) << run.output << run.errors;
  EXPECT_EQ(run.errors, "vitrine-kiosk: nothing on the screen a minute after the start\n");
}

// The compositor's output as grim sees it, from inside the kiosk's namespaces.
class Output {
public:
  explicit Output(int compositor) {
    const ChildResult shot = runChild({KIOSK_NAMESPACE, "enter", std::to_string(compositor), "--", "/usr/bin/grim", "-t", "ppm", "-"});
    std::istringstream header(shot.output);
    std::string magic;
    int depth = 0;
    header >> magic >> width >> height >> depth;
    const size_t start = size_t(header.tellg()) + 1;
    if (magic != "P6" || depth != 255 || shot.output.size() < start + size_t(width) * height * 3) width = height = 0;
    else pixels = shot.output.substr(start);
  }
  int width = 0, height = 0;
  Rgb at(int x, int y) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (size_t(y) * width + x) * 3;
    return Rgb{p[0], p[1], p[2]};
  }
  // The show's picture that fills the output: its base at the lower right, its quarter
  // at the top left; -1 when none does.
  int filledBy() const {
    if (width == 0) return -1;
    const int picture = pictureWithBase(at(width - 4, height - 4));
    return picture >= 0 && at(3, 3).near(showPictures[picture].quarter, 16) ? picture : -1;
  }

private:
  std::string pixels;
};

static ::testing::AssertionResult waitForOutputFilledBy(int compositor, int picture) {
  int shown = -1;
  if (eventually([&] { return (shown = Output(compositor).filledBy()) == picture; }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the output was not filled by picture " << picture << " (it showed " << shown
                                       << ")";
}

// The system calls a unit's SystemCallFilter= lines allow, its groups (@system-service...)
// spelled out by systemd-analyze, one a line; those of a line that starts with ~ taken out.
static std::string allowedSystemCalls(const std::string& unit) {
  std::set<std::string> allowed, denied;
  std::function<void(const std::string&, std::set<std::string>&)> add = [&](const std::string& name,
                                                                           std::set<std::string>& into) {
    if (name[0] != '@') {
      into.insert(name);
      return;
    }
    const ChildResult group = runChild({"/usr/bin/systemd-analyze", "syscall-filter", "--no-pager", name});
    std::istringstream lines(group.output);
    std::string line;
    std::getline(lines, line);  // the group's own name
    while (std::getline(lines, line)) {
      const size_t start = line.find_first_not_of(' ');
      if (start == std::string::npos || line[start] == '#') continue;
      add(line.substr(start), into);
    }
  };
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("SystemCallFilter=", 0) != 0) continue;
    std::istringstream names(line.substr(std::string("SystemCallFilter=").size()));
    std::string name;
    names >> name;
    const bool deny = name[0] == '~';
    if (deny) name.erase(0, 1);
    do add(name, deny ? denied : allowed);
    while (names >> name);
  }
  std::string list;
  for (const std::string& name : allowed)
    if (denied.count(name) == 0) list += name + "\n";
  return list;
}

// The kiosk unit's start line as the package installs it, the pictures' folder and the
// package's programs where the namespace shows them, under the unit's system call filter.
class Kiosk : public Package {
protected:
  void SetUp() override {
    Package::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "the kiosk's namespaces need root";
    unit = installedText(std::string(systemUnits) + "vitrine-kiosk.service");
    allowedCalls = deployScratch("kiosk-system-calls");
    std::ofstream(allowedCalls) << allowedSystemCalls(unit);
  }

  ChildResult runKiosk(const std::function<void(int compositor)>& whileRunning) {
    std::string start = unitValue(unit, "ExecStart");
    const std::string variable = "${VITRINE_PICTURES}";
    start.replace(start.find(variable), variable.size(), "/run/vitrine-test/pictures");
    start.replace(start.find("/usr/bin/vitrine-show"), 0, "/run/vitrine-test/package");
    std::vector<std::string> command = {"/usr/bin/unshare", "--mount", "--net", "--propagation", "private", "--",
                                        KIOSK_NAMESPACE, "start", root, goodFolder(), APPLY_SYSTEM_CALL_FILTER,
                                        allowedCalls, "--"};
    std::istringstream words(start);
    for (std::string word; words >> word;) command.push_back(word);
    ChildOptions options;
    options.timeoutSeconds = 4 * eventDeadlineSeconds;
    options.whileRunning = whileRunning;
    return runChild(command, options);
  }

  // Runs a command as the kiosk's user inside its namespaces.
  static ChildResult inKiosk(int compositor, std::vector<std::string> command) {
    command.insert(command.begin(), {KIOSK_NAMESPACE, "enter", std::to_string(compositor), "--"});
    return runChild(command);
  }

  std::string unit;
  std::string allowedCalls;  // the file of the system calls the unit allows
};

// Once the first picture fills the screen, the launcher has marked the start done, and the
// unit's start line that waits for the mark ends well.
TEST_F(Kiosk, ShowsThePicturesFullScreenAdvancesOnAClickAndEndsOnEscape) {
  const std::string startDone = shellScript(unit, "ExecStartPost");
  ASSERT_NE(startDone, "");
  const ChildResult run = runKiosk([&](int compositor) {
    ASSERT_TRUE(waitForOutputFilledBy(compositor, 0));
    const ChildResult ready =
        inKiosk(compositor, {"/usr/bin/env", "RUNTIME_DIRECTORY=/run/vitrine-kiosk", "/bin/sh", "-c", startDone});
    EXPECT_EQ(ready.exitStatus, 0) << ready.output << ready.errors;
    const Output output(compositor);
    inKiosk(compositor, {"/usr/bin/xdotool", "mousemove", std::to_string(output.width / 2), std::to_string(output.height / 2),
                         "click", "1"});
    ASSERT_TRUE(waitForOutputFilledBy(compositor, 1));
    inKiosk(compositor, {"/usr/bin/xdotool", "key", "Escape"});
  });
  EXPECT_TRUE(run.exited) << run.errors;
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.errors.find("Assertion"), std::string::npos) << run.errors;
}

// Stopped as the unit stops it: its stop line ends the launcher and the viewer, and the
// compositor then ends by itself, with no abort.
TEST_F(Kiosk, StoppingAsTheUnitStopsEndsEverythingCleanly) {
  const std::string stop = shellScript(unit, "ExecStop");
  ASSERT_NE(stop, "");
  // The stop line waits for the compositor to end, which it does once reaped, as a
  // service manager reaps it: here by runKiosk, once this returns.
  std::future<ChildResult> stopped;
  const ChildResult run = runKiosk([&](int compositor) {
    ASSERT_TRUE(waitForOutputFilledBy(compositor, 0));
    stopped = std::async(std::launch::async, inKiosk, compositor,
                         std::vector<std::string>{"/usr/bin/env", "MAINPID=" + std::to_string(compositor), "/bin/sh", "-c", stop});
  });
  ASSERT_TRUE(stopped.valid());
  const ChildResult stopRun = stopped.get();
  EXPECT_EQ(stopRun.exitStatus, 0) << stopRun.output << stopRun.errors;
  EXPECT_TRUE(run.exited) << "the compositor was ended by signal " << run.signal << ": " << run.errors;
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.errors.find("Assertion"), std::string::npos) << run.errors;
}
