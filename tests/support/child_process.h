// Runs a program as a child process and collects what it wrote and how it ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ChildResult {
  bool exited = false;   // ended through exit or a return from main
  int exitStatus = -1;   // its status, when exited
  int signal = 0;        // the signal that ended it, otherwise
  std::string output;    // everything written to standard output
  std::string errors;    // everything written to standard error
  long peakResidentKiB = 0;  // the largest resident set of the child or of any child it reaped
};

struct ChildOptions {
  std::string workingDirectory;          // empty: ours
  std::vector<std::string> environment;  // NAME=value entries added to ours
  double timeoutSeconds = 30;            // then the child is killed
  // Runs while the child runs, with its pid (it may drive the child's window).
  std::function<void(int pid)> whileRunning;
};

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// The lines of a text, without their newlines.
std::vector<std::string> linesOf(const std::string& text);
