#include "standbyChild.h"

#include "childConfinement.h"
#include "childProcess.h"
#include "ofPictureHeap.h"
#include "synchronousWorkers.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

// What a standby tells its parent once it is confined, before it has seen any work: the
// address space its memory limit counts from. Its word is taken: it has read nothing from
// outside yet.
struct StandbyReady {
  uint64_t startingAddressSpace;
};

// What the parent sends a standby: the memory to make ready for the next picture, once the
// load that forked it is done; then the work, with the memory it may take (which the
// standby fits its heap to) and the request's bytes.
enum class Message : uint32_t { makeReady, work };

struct MessageHead {
  Message kind;
  uint64_t bytes;  // to make ready, or the work's memory
};

// How long a standby keeps its memory ready. Loads come back to back while a viewer
// starts, or as a person turns through pictures; a standby still waiting five seconds
// later gives that memory back, so that a viewer showing its pictures holds none it does
// not use.
static const int keepReadyMillis = 5000;

// ---------------------------------------------------------------- the standby's side

// Receives the parent's next message: its head, and the request's bytes after it. False
// when the parent ended the standby instead.
static bool receive(MessageHead& head, std::string& request) {
  char message[sizeof(MessageHead) + ChildStandby::largestRequest];
  ssize_t n;
  do n = read(OF_STANDBY_REQUESTS, message, sizeof message);
  while (n < 0 && errno == EINTR);
  if (n < ssize_t(sizeof head)) return false;
  memcpy(&head, message, sizeof head);
  request.assign(message + sizeof head, size_t(n) - sizeof head);
  return true;
}

// Waits for the work: makes memory ready when asked, and gives it back when the work is
// long in coming. False when the parent ended the standby instead.
static bool awaitWork(std::string& request, size_t& memoryBytes) {
  MessageHead head;
  int keepReady = -1;  // no memory ready yet: nothing to give back, no wait to time
  for (;;) {
    pollfd wait = {OF_STANDBY_REQUESTS, POLLIN, 0};
    int ready;
    do ready = poll(&wait, 1, keepReady);
    while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      ofReleaseFreedMemory();
      keepReady = -1;
      continue;
    }
    if (!receive(head, request)) return false;
    if (head.kind == Message::work) break;
    if (head.kind == Message::makeReady) {
      makeStandbyHeapReady(size_t(head.bytes));
      keepReady = keepReadyMillis;
    }
  }
  memoryBytes = size_t(head.bytes);
  return true;
}

// The standby: dies with the program, however the program ends; confines itself, says so,
// then waits for its one piece of work.
[[noreturn]] static void runStandby(pid_t parent, int channel, int requests, ChildStandby::Work work) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(notConfinedStatus);
  size_t startingAddressSpace = 0;
  if (!confineStandbyChild(channel, requests, startingAddressSpace)) _exit(notConfinedStatus);
  const StandbyReady ready = {startingAddressSpace};
  if (!writeAll(OF_CHILD_CHANNEL, &ready, sizeof ready)) _exit(notConfinedStatus);
  std::string request;
  size_t memoryBytes = 0;
  if (!awaitWork(request, memoryBytes)) _exit(notConfinedStatus);
  fitStandbyHeap(memoryBytes);
  finishChildWork([&](ChildOutlet& outlet) { return work(request, outlet); });
}

// ---------------------------------------------------------------- the parent's side

// The processor time a process has used.
static bool processorSecondsOf(pid_t pid, double& seconds) {
  clockid_t clock;
  timespec used = {};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return false;
  seconds = double(used.tv_sec) + double(used.tv_nsec) / 1e9;
  return true;
}

static bool sendMessage(int requests, Message kind, uint64_t bytes, const std::string& request = "") {
  const MessageHead head = {kind, bytes};
  std::string message(reinterpret_cast<const char*>(&head), sizeof head);
  message += request;
  return send(requests, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size());
}

// Waits until the deadline for the standby's word that it is confined, sets its limits and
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
  double cpuSeconds = 0;
  return processorSecondsOf(standby.pid, cpuSeconds) &&
         limitChild(standby.pid, limits, size_t(ready.startingAddressSpace), cpuSeconds) &&
         sendMessage(requests, Message::work, limits.memoryBytes, request);
}

void ChildStandby::forgetInherited() {
  if (standby_.pid == 0 || forkedBy_ == getpid()) return;
  // A copy of the program made by fork: the standby is its parent's, which ends it.
  standby_.pid = 0;
  standby_.channel.reset();
  standby_.processFd.reset();
  requests_.reset();
}

void ChildStandby::startStandby() {
  if (!prepareDecodingFilter()) return;
  runDecoderWorkersSynchronously();
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
  requests_.reset(ends[0]);
  const Descriptor theirs(ends[1]);
  const pid_t parent = getpid();
  const Work work = work_;
  if (!forkWithChannel(standby_, [&](int channel) { runStandby(parent, channel, theirs.fd, work); })) {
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
  if (standby_.pid == 0) startStandby();
  ForkedChild taken = std::move(standby_);
  standby_.pid = 0;
  const Descriptor requests(std::move(requests_));
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
  if (taken.pid == 0 || !handOver(taken, requests.fd, request, limits, deadline)) {
    endChild(taken);
    return runInChild(inAFreshChild, limits, inlet);
  }
  // The next standby is forked and confines itself while this one decodes; it makes its
  // memory ready once this one is done, while the program goes on with the picture: on a
  // machine of two cores, faulting it in beside the decoder would slow the decode.
  startStandby();
  const ofDecodeReport report = awaitChild(taken.pid, taken.processFd.fd, taken.channel.fd, limits, inlet, start);
  if (standby_.pid != 0) sendMessage(requests_.fd, Message::makeReady, readyBytes);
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
