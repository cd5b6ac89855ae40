#include "childStart.h"

#include "childConfinement.h"
#include "childOutlet.h"
#include "childSide.h"
#include "childWork.h"
#include "decoders/synchronousWorkers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>

// The child, from its fork: named for what it does, so that `pgrep -x` or `top` tells the
// program from the child decoding for it; dies with the program, however the program ends
// (a SIGKILL closes nothing in time); prepares, confines itself, says so, and serves.
[[noreturn]] static void beChild(pid_t parent, int channel, int workSocket, bool (*prepare)()) {
  prctl(PR_SET_NAME, "picture-decoder");
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(notConfinedStatus);
  if (prepare != nullptr && !prepare()) _exit(notPreparedStatus);
  size_t startingAddressSpace = 0;
  if (!confineChild(channel, workSocket, startingAddressSpace)) _exit(notConfinedStatus);
  const ReadyWord ready = {startingAddressSpace};
  if (!writeAll(childChannelFd, &ready, sizeof ready)) _exit(notConfinedStatus);
  serveProgram();
}

bool startChild(StartedChild& child, bool (*prepare)()) {
  // The filter is compiled once in the program, and the decoders' worker threads made to
  // run on the calling thread before the fork, so that every child inherits both.
  if (!prepareDecodingFilter()) return false;
  runDecoderWorkersSynchronously();
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) return false;
  child.workSocket.reset(sockets[0]);
  const Descriptor theirSocket(sockets[1]);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    child.workSocket.reset();
    return false;
  }
  Descriptor writing(ends[1]);
  child.channel.reset(ends[0]);
  // A pipe of a megabyte: a picture crosses it in few turns between the two processes.
  fcntl(child.channel.fd, F_SETPIPE_SZ, 1 << 20);
  const pid_t parent = getpid();
  child.pid = fork();
  if (child.pid == 0) beChild(parent, writing.fd, theirSocket.fd, prepare);
  if (child.pid < 0) {
    child.pid = 0;
    endChild(child);
    return false;
  }
  // Only the child writes: its end of the channel closes when it ends.
  writing.reset();
  fcntl(child.channel.fd, F_SETFL, O_NONBLOCK);
  child.processFd.reset(int(syscall(SYS_pidfd_open, child.pid, 0)));
  if (child.processFd.fd < 0) {
    endChild(child);
    return false;
  }
  return true;
}

bool reapChild(pid_t pid, int& status, double& cpuSeconds) {
  rusage usage{};
  pid_t reaped;
  do reaped = wait4(pid, &status, 0, &usage);
  while (reaped < 0 && errno == EINTR);
  cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return reaped == pid;
}

void endChild(StartedChild& child) {
  if (child.pid > 0) {
    kill(child.pid, SIGKILL);
    int status;
    double cpuSeconds;
    reapChild(child.pid, status, cpuSeconds);
  }
  child.pid = 0;
  child.channel.reset();
  child.processFd.reset();
  child.workSocket.reset();
}
