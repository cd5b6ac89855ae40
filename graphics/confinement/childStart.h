// How every child starts: forked with its channel and work socket, bound to die with the
// program, prepared (where its work needs a library loaded), confined, and then ready:
// it says so, and waits for the program's messages (childSide.h). The program sets its
// limits and hands it its work only after that (childWatch.h).
#pragma once

#include <sys/types.h>
#include <unistd.h>

// A descriptor closed on every way out.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int open) : fd(open) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset(other.fd);
      other.fd = -1;
    }
    return *this;
  }
  ~Descriptor() { reset(); }
  void reset(int open = -1) {
    if (fd >= 0) close(fd);
    fd = open;
  }
};

// A started child as the program holds it: its pid, the reading end of its channel (which
// never blocks, so that a deadline holds while the child sends), its pidfd, and the
// program's end of its work socket. No pid: no child.
struct StartedChild {
  pid_t pid = 0;
  Descriptor channel, processFd, workSocket;
};

// Starts a child: prepare, when given, runs in it before it confines itself (loading a
// library its work needs); then it confines itself and says it is ready. Returns at once,
// without waiting for that word. False when no child could be had; none is left then.
bool startChild(StartedChild& child, bool (*prepare)() = nullptr);

// Kills the child and reaps it, closing what the program held of it.
void endChild(StartedChild& child);

// Reaps a child that has ended or been killed: how it ended, and the processor time it used.
bool reapChild(pid_t pid, int& status, double& cpuSeconds);
