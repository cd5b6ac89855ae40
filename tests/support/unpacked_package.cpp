/*
 * Unpacks the Debian package once for a test suite and gives tests access to its files.
 * SetUpTestSuite leaves root either naming the unpacked tree or empty, and SetUp fails each test
 * when it is empty, so test bodies run only with a tree in place.
 */
#include "unpacked_package.h"

#include "viewer_show.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

std::string deployScratch(const std::string& name) {
  return testing::TempDir() + "vitrine-deploy-" + name;
}

// ASSERT_EQ returns from this function only, so the calling test goes on after a failure unless it
// checks for one.
void shell(const std::string& command) {
  ASSERT_EQ(system(command.c_str()), 0) << command;
}

std::string unitValue(const std::string& unit, const std::string& key) {
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

std::string Package::root;

void Package::SetUpTestSuite() {
  // Each test program its own copy: they may run side by side.
  root = deployScratch(std::string(testing::UnitTest::GetInstance()->current_test_suite()->name()) + "-root");
  // The quotes make the output of ls a single argument, so the folder must hold exactly one
  // matching package.
  const std::string command = "rm -rf '" + root + "' && dpkg -x \"$(ls " PACKAGE_DIR "/vitrine_*.deb)\" '" + root + "'";
  if (system(command.c_str()) != 0) root.clear();
}

void Package::SetUp() {
  ASSERT_FALSE(root.empty()) << "no package in " PACKAGE_DIR ": scripts/package makes it";
}

std::string Package::goodFolder() {
  // Three steps up from a/b/c lead back to the show's own folder, where data lies.
  return showStartFolder() + "/../../../data";
}

std::string Package::installedText(const std::string& path) {
  std::ifstream text(root + path);
  return std::string((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
}
