// The Debian package that scripts/package builds, unpacked into a scratch folder as dpkg
// would install it, without changing the machine: once for each test program.
#pragma once

#include <gtest/gtest.h>

#include <string>

// A path in the tests' scratch folder, named for the deployment tests.
std::string deployScratch(const std::string& name);
// Runs a shell command; a failure naming it unless it ends with status 0.
void shell(const std::string& command);

// The value after "Key=" on the first line of a unit's text that starts with it; empty when none does.
std::string unitValue(const std::string& unit, const std::string& key);

class Package : public ::testing::Test {
protected:
  static std::string root;  // where the package is unpacked; empty when it could not be

  static void SetUpTestSuite();
  void SetUp() override;

  // One of the package's programs in /usr/bin.
  static std::string tool(const char* name) { return root + "/usr/bin/" + name; }
  // A folder with the test show's three pictures, each one colour with a quarter of another.
  static std::string goodFolder();
  // The text of one of the package's files, by its installed path ("/usr/lib/...").
  static std::string installedText(const std::string& path);
};
