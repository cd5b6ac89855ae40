#include "standbyChild.h"

#include "childConfinement.h"
#include "ofPictureHeap.h"
#include "synchronousWorkers.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

// What a standby tells its parent once it is confined and ready, before it has seen any
// work: the address space its memory limit counts from, and the processor time it has
// used. Its word is taken: it has read nothing from outside yet.
struct StandbyReady {
  uint64_t startingAddressSpace;
  double cpuSeconds;
};

// What comes before a request's bytes: the memory the work may take, which the standby
// fits its heap to.
struct RequestHead {
  uint64_t memoryBytes;
};

// How long a standby keeps its memory ready. Loads come back to back while a viewer
// starts, or as a person turns through pictures; a standby still waiting a second later
// gives that memory back, so that a viewer showing its pictures holds none it does not use.
static const int keepReadyMillis = 1000;

// ---------------------------------------------------------------- the standby's side

static double processorSeconds() {
  timespec used = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// Waits for the work, with the memory ready for a while and then without it. False when
// the parent ended the standby instead.
static bool awaitRequest(std::string& request, size_t& memoryBytes) {
  pollfd wait = {OF_STANDBY_REQUESTS, POLLIN, 0};
  int ready;
  do ready = poll(&wait, 1, keepReadyMillis);
  while (ready < 0 && errno == EINTR);
  if (ready == 0) ofReleaseFreedMemory();
  char message[sizeof(RequestHead) + ChildStandby::largestRequest];
  ssize_t n;
  do n = read(OF_STANDBY_REQUESTS, message, sizeof message);
  while (n < 0 && errno == EINTR);
  if (n < ssize_t(sizeof(RequestHead))) return false;
  RequestHead head;
  memcpy(&head, message, sizeof head);
  memoryBytes = size_t(head.memoryBytes);
  request.assign(message + sizeof head, size_t(n) - sizeof head);
  return true;
}

// The standby: dies with the program, however the program ends; confines itself and
// makes its memory ready, says so, then waits for its one piece of work.
[[noreturn]] static void runStandby(pid_t parent, int channel, int requests, size_t readyBytes,
                                    ChildStandby::Work work) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(notConfinedStatus);
  size_t startingAddressSpace = 0;
  if (!confineStandbyChild(channel, requests, readyBytes, startingAddressSpace)) _exit(notConfinedStatus);
  const StandbyReady ready = {startingAddressSpace, processorSeconds()};
  if (!writeAll(OF_CHILD_CHANNEL, &ready, sizeof ready)) _exit(notConfinedStatus);
  std::string request;
  size_t memoryBytes = 0;
  if (!awaitRequest(request, memoryBytes)) _exit(notConfinedStatus);
  fitStandbyHeap(memoryBytes);
  finishChildWork([&](ChildOutlet& outlet) { return work(request, outlet); });
}

// ---------------------------------------------------------------- the parent's side

// Waits until the deadline for the standby's word that it is ready, sets its limits and
// sends it the work. False when it ended before, or its limits could not be set.
static bool handOver(const ForkedChild& standby, int requests, const std::string& request,
                     const ofDecodeLimits& limits, Clock::time_point deadline) {
  StandbyReady ready;
  size_t received = 0;
  pollfd wait = {standby.channel.fd, POLLIN, 0};
  while (received < sizeof ready) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const int events = poll(&wait, 1, int(left));
    if (events < 0 && errno != EINTR) return false;
    if (events <= 0) continue;
    const ssize_t n = read(standby.channel.fd, reinterpret_cast<char*>(&ready) + received, sizeof ready - received);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;  // it ended
    if (n > 0) received += size_t(n);
  }
  if (!std::isfinite(ready.cpuSeconds) || ready.cpuSeconds < 0 ||
      !limitChild(standby.pid, limits, size_t(ready.startingAddressSpace), ready.cpuSeconds))
    return false;
  std::string message(sizeof(RequestHead), '\0');
  const RequestHead head = {uint64_t(limits.memoryBytes)};
  memcpy(&message[0], &head, sizeof head);
  message += request;
  return send(requests, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size());
}

void ChildStandby::forgetInherited() {
  if (standby_.pid == 0 || forkedBy_ == getpid()) return;
  // A copy of the program made by fork: the standby is its parent's, which ends it.
  standby_.pid = 0;
  standby_.channel.reset();
  standby_.processFd.reset();
  requests_.reset();
}

void ChildStandby::startStandby(size_t readyBytes) {
  if (!prepareDecodingFilter()) return;
  runDecoderWorkersSynchronously();
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
  requests_.reset(ends[0]);
  const Descriptor theirs(ends[1]);
  const pid_t parent = getpid();
  const Work work = work_;
  if (!forkWithChannel(standby_, [&](int channel) { runStandby(parent, channel, theirs.fd, readyBytes, work); })) {
    requests_.reset();
    return;
  }
  forkedBy_ = parent;
}

ofDecodeReport ChildStandby::run(const std::string& request, const ofDecodeLimits& limits, const ChildInlet& inlet,
                                 size_t readyBytes) {
  forgetInherited();
  const ChildWork inAFreshChild = [&](ChildOutlet& outlet) { return work_(request, outlet); };
  if (request.size() > largestRequest) return runInChild(inAFreshChild, limits, inlet);
  const auto start = Clock::now();
  if (standby_.pid == 0) startStandby(readyBytes);
  ForkedChild taken = std::move(standby_);
  standby_.pid = 0;
  const Descriptor requests(std::move(requests_));
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
  if (taken.pid == 0 || !handOver(taken, requests.fd, request, limits, deadline)) {
    endChild(taken);
    return runInChild(inAFreshChild, limits, inlet);
  }
  const ofDecodeReport report = awaitChild(taken.pid, taken.processFd.fd, taken.channel.fd, limits, inlet, start);
  // The next standby gets ready while the program goes on with this picture: forked
  // while this one decoded, it would fault its memory in beside the decoder, on a
  // machine of two cores the decode's own.
  startStandby(readyBytes);
  return report;
}

bool ChildStandby::end() {
  forgetInherited();
  if (standby_.pid == 0) return false;
  requests_.reset();
  endChild(standby_);
  return true;
}

pid_t ChildStandby::waiting() {
  forgetInherited();
  return standby_.pid;
}
