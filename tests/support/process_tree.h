// The processes around a process, as /proc shows them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The pids of a process's children, running or ended and not yet reaped.
std::vector<pid_t> childrenOf(pid_t parent);

// A line of /proc/PID/status, such as "Seccomp:\t2"; empty when the process or the line is gone.
std::string statusLine(pid_t pid, const std::string& name);

// The bytes a process holds resident; 0 when it is gone.
size_t residentBytesOf(pid_t pid);
