#include "childWatch.h"

#include "childConfinement.h"
#include "childInlet.h"
#include "ofAvailableMemory.h"
#include "ofSanitizer.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

// The processor time a process has used.
static bool processorSecondsOf(pid_t pid, double& seconds) {
  clockid_t clock;
  timespec used = {};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return false;
  seconds = double(used.tv_sec) + double(used.tv_nsec) / 1e9;
  return true;
}

// Sets the ready child's limits, then sends it the work: the child reads its work only
// under them. Says the processor time it had spent before (its start, memory made ready),
// which is not the work's.
static bool handOver(const StartedChild& child, const ReadyWord& ready, const ChildWork& work,
                     const ofDecodeLimits& limits, double& cpuSecondsBefore) {
  if (work.task == nullptr || work.request.size() > largestChildRequest) return false;
  if (!processorSecondsOf(child.pid, cpuSecondsBefore) ||
      !limitChild(child.pid, limits, size_t(ready.startingAddressSpace), cpuSecondsBefore))
    return false;
  ChildMessageHead head;
  memset(&head, 0, sizeof head);
  head.kind = ChildMessage::work;
  head.bytes = limits.memoryBytes;
  head.task = work.task;
  std::string message(reinterpret_cast<const char*>(&head), sizeof head);
  message += work.request;
  return send(child.workSocket.fd, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size());
}

// How the program saw the child go.
struct Watch {
  bool notHandedOver = false;  // it ended, or could not be limited, before its work reached it
  bool killedAtDeadline = false;
  bool killedForMemory = false;
  bool badMessage = false;  // stopped for sending what no picture is
  double cpuSecondsBefore = 0;
};

// Waits for the child's ready word and hands the work over, then for the child to end, or
// for the deadline (then kills it); takes what it sends the while. Signals and their
// interruptions change nothing: every wait is taken up again.
static Watch watchChild(const StartedChild& child, const ChildWork& work, const ofDecodeLimits& limits,
                        Clock::time_point start, Receiver& receiver, const std::function<void()>& whileItWorks) {
  Watch watch;
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
#if defined(OF_ADDRESS_SANITIZER)
  const size_t residentLimit = ofReadProcessMemory().resident + limits.memoryBytes;
  const int watchMillis = 50;
#else
  const int watchMillis = INT_MAX;
#endif
  const pid_t pid = child.pid;
  bool handedOver = false;
  bool faultingIn = false;  // the expected buffer still being faulted in: the child is looked at, not waited on
  pollfd waits[2] = {{child.processFd.fd, POLLIN, 0}, {child.channel.fd, POLLIN, 0}};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      watch.killedAtDeadline = true;
      break;
    }
    const int ready = poll(waits, 2, faultingIn ? 0 : int(std::min<long long>(left, watchMillis)));
    if (ready < 0 && errno != EINTR) {
      kill(pid, SIGKILL);
      break;
    }
    if (ready > 0 && waits[1].revents != 0 && !receiver.takeAvailable(child.channel.fd)) {
      kill(pid, SIGKILL);
      watch.badMessage = true;
      break;
    }
    if (!handedOver && receiver.ready() != nullptr) {
      if (!handOver(child, *receiver.ready(), work, limits, watch.cpuSecondsBefore)) {
        kill(pid, SIGKILL);
        watch.notHandedOver = true;
        break;
      }
      handedOver = true;
      receiver.workSent();
      if (whileItWorks) whileItWorks();
      // After any child started meanwhile: pages faulted in before its fork would be shared
      // with it, and each first write into them would be a copy.
      faultingIn = receiver.prepareExpected();
    } else if (faultingIn && ready == 0) {
      faultingIn = receiver.faultInMore();
    }
    // A closed channel stays ready for ever: from then on only the child's end is awaited,
    // which comes once the kernel has taken its memory down.
    if (receiver.closed()) waits[1].fd = -1;
    if (ready > 0 && waits[0].revents != 0) break;
#if defined(OF_ADDRESS_SANITIZER)
    if (handedOver && ofReadProcessMemory(pid).resident > residentLimit) {
      kill(pid, SIGKILL);
      watch.killedForMemory = true;
      break;
    }
#endif
  }
  if (!handedOver) watch.notHandedOver = true;
  if (!watch.badMessage && !receiver.takeAvailable(child.channel.fd)) watch.badMessage = true;
  return watch;
}

// What a child's end means. The processor time counted is the work's: what the child spent
// before its work reached it is no part of the work's limit.
static void judge(ofDecodeReport& report, const Watch& watch, int status, double cpuSeconds) {
  if (watch.badMessage) {
    report.end = ofDecodeEnd::refused;
  } else if (watch.killedAtDeadline) {
    report.end = ofDecodeEnd::timedOut;
  } else if (watch.notHandedOver) {
    report.end = ofDecodeEnd::notStarted;
    if (WIFEXITED(status) && WEXITSTATUS(status) == notPreparedStatus)
      report.refusal = "what the decoder needs could not be loaded";
  } else if (watch.killedForMemory) {
    report.end = ofDecodeEnd::outOfMemory;
  } else if (WIFSIGNALED(status)) {
    report.signal = WTERMSIG(status);
    // The processor-time limit sends SIGXCPU, then SIGKILL; the kernel's out-of-memory
    // killer sends SIGKILL too, to a child that had not used up its time.
    const double workSeconds = cpuSeconds - watch.cpuSecondsBefore;
    if (report.signal == SIGXCPU || (report.signal == SIGKILL && workSeconds >= report.limits.seconds - 0.5))
      report.end = ofDecodeEnd::timedOut;
    else if (report.signal == SIGKILL)
      report.end = ofDecodeEnd::outOfMemory;
    else
      report.end = ofDecodeEnd::crashed;
  } else {
    switch (WEXITSTATUS(status)) {
      case decodedStatus: report.end = ofDecodeEnd::decoded; break;
      case refusedStatus: report.end = ofDecodeEnd::refused; break;
      case outOfMemoryStatus: report.end = ofDecodeEnd::outOfMemory; break;
      case notConfinedStatus: report.end = ofDecodeEnd::notStarted; break;
      default:
        report.end = ofDecodeEnd::crashed;
        report.exitStatus = WEXITSTATUS(status);
    }
  }
}

ofDecodeReport runInStartedChild(StartedChild& child, const ChildWork& work, const ofDecodeLimits& limits,
                                 const ChildInlet& inlet, Clock::time_point start,
                                 const std::function<void()>& whileItWorks) {
  ofDecodeReport report;
  report.limits = limits;
  if (child.pid == 0) return report;
  Receiver receiver(inlet, limits.memoryBytes);
  const Watch watch = watchChild(child, work, limits, start, receiver, whileItWorks);
  int status = 0;
  double cpuSeconds = 0;
  const bool reaped = reapChild(child.pid, status, cpuSeconds);
  child.pid = 0;
  endChild(child);
  report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (reaped)
    judge(report, watch, status, cpuSeconds);
  else  // reaped by the system (SIGCHLD ignored): only the channel can say it decoded
    report.end = watch.killedAtDeadline ? ofDecodeEnd::timedOut
                 : receiver.complete()  ? ofDecodeEnd::decoded
                                        : ofDecodeEnd::refused;
  if (report.end == ofDecodeEnd::decoded && !receiver.complete()) report.end = ofDecodeEnd::refused;
  return report;
}
