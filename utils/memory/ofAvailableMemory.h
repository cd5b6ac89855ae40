// Memory available to a load: how much this process could still take, for refusing work
// that cannot be held before it starts, and what a process holds now. The other half of
// picture memory, how the heap holds pictures, is ofPictureHeap.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Bytes this process could still take: what the system can give without swapping
// (MemAvailable, or physical memory where that is unknown), and no more than the
// process's own limits on its address space, data segment and resident set leave, nor
// the memory limits of the control groups it runs in (a service manager's cap). The
// system's files (/proc and /sys/fs/cgroup) are read under `root`, "/" on a running
// system; the limits on the process are its own.
size_t ofAvailableMemory(const std::string& root = "/");

// Where a check takes the memory a load may have from: this system, its files read under
// `systemRoot` ("/" on a running system), or a figure given, to judge a picture as a
// machine with that much to spare would.
struct ofMemorySource {
  std::string systemRoot = "/";
  size_t givenBytes = 0;  // taken as it is, when not 0

  size_t read() const { return givenBytes != 0 ? givenBytes : ofAvailableMemory(systemRoot); }
};

// What the memory limits of this process's control groups leave above their use: the
// least, over the group named in /proc/self/cgroup and each group above it, of its limit
// less its use (cgroup v2: memory.max and memory.current; v1: memory.limit_in_bytes and
// memory.usage_in_bytes). SIZE_MAX where no limit is set or none can be read. The files
// are read under `root`, "/" on a running system.
size_t ofCgroupMemoryLeft(const std::string& root = "/");

// What a process holds, in bytes; all 0 when it could not be read.
struct ofProcessMemory {
  size_t addressSpace = 0;
  size_t resident = 0;
  size_t data = 0;  // data segment and stack
};

// Reads a process's memory from proc/PID/statm under `root` (pid 0: this process). It
// allocates nothing, so that a child setting up its heap, or one that may allocate no
// more, can ask too.
ofProcessMemory ofReadProcessMemory(pid_t pid = 0, const char* root = "/");
