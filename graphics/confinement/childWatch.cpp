#include "childWatch.h"

#include "childConfinement.h"
#include "ofAvailableMemory.h"
#include "ofPictureHeap.h"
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

// What the program has of the child's words so far: its ready word, then its envelope,
// its answer, then its pixels. Past the ready word they are the words of a child that has
// read a file, and a decoder gone wrong may say anything: the program takes only the
// answer it asked for, and allocates for no picture larger than the child's memory could
// have held.
class Receiver {
public:
  Receiver(const ChildInlet& inlet, size_t largestBytes) : inlet_(inlet), largestBytes_(largestBytes) {}

  // Takes what the channel holds now, until it is empty or closed. False when the child
  // sent what it was not asked for (a wrong size, more bytes than its message, a picture
  // the destination refused, words before it had work): it is stopped then.
  bool takeAvailable(int channel) {
    for (;;) {
      char* into = nullptr;
      size_t room = 0;
      if (readyTaken_ < sizeof ready_) {
        into = reinterpret_cast<char*>(&ready_) + readyTaken_;
        room = sizeof ready_ - readyTaken_;
      } else if (!workSent_) {
        room = 0;  // nothing may come before the work
      } else if (envelopeTaken_ < sizeof envelope_) {
        into = reinterpret_cast<char*>(&envelope_) + envelopeTaken_;
        room = sizeof envelope_ - envelopeTaken_;
      } else if (answerTaken_ < answerSize_) {
        into = static_cast<char*>(inlet_.answer) + answerTaken_;
        room = answerSize_ - answerTaken_;
      } else if (pixels_ != nullptr) {
        into = reinterpret_cast<char*>(pixels_) + received_;
        room = size_ - received_;
      }
      char spare;
      const ssize_t n = read(channel, room > 0 ? into : &spare, room > 0 ? room : 1);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) closed_ = true;
      if (n <= 0) return true;
      if (room == 0) return false;
      if (readyTaken_ < sizeof ready_) {
        readyTaken_ += size_t(n);
        if (readyTaken_ == sizeof ready_) return true;  // the work goes out before more is read
      } else if (envelopeTaken_ < sizeof envelope_) {
        envelopeTaken_ += size_t(n);
        if (envelopeTaken_ == sizeof envelope_ && !takeEnvelope()) return false;
      } else if (answerTaken_ < answerSize_) {
        answerTaken_ += size_t(n);
        if (answerTaken_ == answerSize_ && !takePicture()) return false;
      } else {
        received_ += size_t(n);
      }
    }
  }

  // Has the buffer of the pixels expected given now, and its first stretch faulted in: not
  // for more than the child's memory could hold, nor for a size that is no picture. The
  // rest is faulted in a stretch at a time while the child works (faultInMore). Whether any
  // is left to fault in.
  bool prepareExpected() {
    const ExpectedPixels& expected = inlet_.expected;
    const size_t bytes = takenBytes(expected.width, expected.height, expected.bitsPerPixel);
    if (bytes == 0) return false;
    unfaulted_ = inlet_.destination(expected.width, expected.height, expected.bitsPerPixel);
    unfaultedBytes_ = unfaulted_ != nullptr ? bytes : 0;
    return faultInMore();
  }

  // Faults in the next stretch of the expected buffer, until the child sends past its ready
  // word: from its envelope on, the destination may be asked for another size and free the
  // buffer expected, and pixels on their way fault in what is left as they land. Between
  // stretches the program looks at the child, so a decode that fails early, and ends its
  // child, leaves no buffer of a picture it never made faulted in whole. Whether any is
  // left to fault in.
  bool faultInMore() {
    if (envelopeTaken_ > 0) unfaultedBytes_ = 0;
    const size_t stretch = std::min(unfaultedBytes_, expectedStretchBytes);
    if (stretch > 0) ofFaultIn(unfaulted_, stretch);
    unfaulted_ += stretch;
    unfaultedBytes_ -= stretch;
    return unfaultedBytes_ > 0;
  }

  // The child's ready word, once it has come whole.
  const ReadyWord* ready() const { return readyTaken_ == sizeof ready_ ? &ready_ : nullptr; }
  void workSent() { workSent_ = true; }
  // Whether the whole message came.
  bool complete() const {
    return envelopeTaken_ == sizeof envelope_ && answerTaken_ == answerSize_ && received_ == size_ &&
           (answerSize_ > 0 || pixels_ != nullptr);
  }
  // Whether the child's end of the channel is closed: nothing more can come.
  bool closed() const { return closed_; }

private:
  // The answer must be the size asked for, or none where pixels alone are asked for.
  bool takeEnvelope() {
    if (envelope_.answerSize != int32_t(inlet_.answerSize) || envelope_.answerSize < 0) return false;
    answerSize_ = size_t(envelope_.answerSize);
    return answerSize_ > 0 || takePicture();
  }

  // The bytes of a picture of this size, where the program takes one: a size that is a
  // picture, no larger than the child's memory could have held, and a destination for it.
  // 0 otherwise.
  size_t takenBytes(int w, int h, int bits) const {
    if (w <= 0 || h <= 0 || (bits != 8 && bits != 24 && bits != 32) || !inlet_.destination) return 0;
    const size_t bytes = size_t(w) * size_t(h) * size_t(bits / 8);
    return bytes <= largestBytes_ ? bytes : 0;
  }

  bool takePicture() {
    const int w = envelope_.width, h = envelope_.height, bits = envelope_.bitsPerPixel;
    if (w == 0 && h == 0 && bits == 0) return answerSize_ > 0;
    size_ = takenBytes(w, h, bits);
    if (size_ == 0) return false;
    pixels_ = inlet_.destination(w, h, bits);
    if (inlet_.colour != nullptr) *inlet_.colour = envelope_.colour;
    return pixels_ != nullptr;
  }

  const ChildInlet& inlet_;
  const size_t largestBytes_;
  ReadyWord ready_ = {0};
  size_t readyTaken_ = 0;
  bool workSent_ = false;
  Envelope envelope_ = {0, 0, 0, 0, {}};
  size_t envelopeTaken_ = 0;
  size_t answerSize_ = 0, answerTaken_ = 0;
  unsigned char* pixels_ = nullptr;
  size_t size_ = 0, received_ = 0;
  bool closed_ = false;
  // Of the buffer expected, what is still to be faulted in, a few milliseconds of faults a
  // stretch.
  static constexpr size_t expectedStretchBytes = size_t(4) << 20;
  unsigned char* unfaulted_ = nullptr;
  size_t unfaultedBytes_ = 0;
};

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
