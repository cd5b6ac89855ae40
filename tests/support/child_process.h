// Runs a program as a child process and collects what it wrote to standard output and how it ended.
#pragma once

#include <string>
#include <vector>

struct ChildResult {
  bool exited = false;   // ended through exit or a return from main
  int exitStatus = -1;   // its status, when exited
  int signal = 0;        // the signal that ended it, otherwise
  std::string output;    // everything written to standard output
};

// Starts argv[0] with the given arguments in workingDirectory (empty: ours), lets it run
// while whileRunning works (it may drive the child's window), and waits at most
// timeoutSeconds in all before killing it.
ChildResult runChild(const std::vector<std::string>& argv, const std::string& workingDirectory = "",
                     double timeoutSeconds = 30, void (*whileRunning)(int pid) = nullptr);

// The lines of a text, without their newlines.
std::vector<std::string> linesOf(const std::string& text);
