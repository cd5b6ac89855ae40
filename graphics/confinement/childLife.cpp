#include "childLife.h"

#include "childConfinement.h"
#include "ofAvailableMemory.h"
#include "ofSanitizer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

bool writeAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

// Hands the pages of a block to the channel instead of copying them into it, so the
// parent's read is the one copy the pixels make. The pipe holds the pages themselves, and
// they outlive the child's exit until read: the child never writes the bytes it handed
// over again (the rest of a page it may, where the next rows go).
static bool spliceAll(int fd, const void* data, size_t size) {
  char* bytes = static_cast<char*>(const_cast<void*>(data));
  while (size > 0) {
    iovec part = {bytes, size};
    const ssize_t n = vmsplice(fd, &part, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

// ---------------------------------------------------------------- the child's side

unsigned char* ChildOutlet::reserve(int w, int h, int bits) {
  if (w <= 0 || h <= 0 || (bits != 8 && bits != 24 && bits != 32)) return nullptr;
  buffer_.reset(new (std::nothrow) unsigned char[size_t(w) * size_t(h) * size_t(bits / 8)]);
  if (buffer_ == nullptr) return nullptr;
  width = w;
  height = h;
  bitsPerPixel = bits;
  return buffer_.get();
}

size_t ChildOutlet::size() const {
  return size_t(width) * size_t(height) * size_t(bitsPerPixel / 8);
}

bool ChildOutlet::answer(const void* bytes, size_t size) {
  if (size > largestAnswer || envelopeSent_) return false;
  memcpy(answer_, bytes, size);
  answerSize_ = size;
  return true;
}

// The envelope and the answer, once: what tells the parent what follows.
bool ChildOutlet::sendEnvelope() {
  if (envelopeSent_) return true;
  if (answerSize_ == 0 && width == 0) return false;
  envelopeSent_ = true;
  const Envelope envelope = {int32_t(answerSize_), width, height, bitsPerPixel, colour};
  return writeAll(channel_, &envelope, sizeof envelope) && writeAll(channel_, answer_, answerSize_);
}

bool ChildOutlet::sendSoFar(size_t bytes) {
  if (channel_ < 0 || bytes <= sent_) return true;
  if (bytes > size() || !sendEnvelope() || !spliceAll(channel_, buffer_.get() + sent_, bytes - sent_)) return false;
  sent_ = bytes;
  return true;
}

bool ChildOutlet::sendRest() {
  return sendEnvelope() && sendSoFar(size());
}


void finishChildWork(const ChildWork& work) {
  // A decoder that asks new for more than the limit leaves: new would otherwise throw
  // into C code that cannot take an exception.
  std::set_new_handler([] { _exit(outOfMemoryStatus); });

  // The envelope, the answer, then the picture's bytes: the parent reads them straight
  // into its buffer.
  ChildOutlet outlet(OF_CHILD_CHANNEL);
  switch (work(outlet)) {
    case ofDecodeEnd::decoded:
      _exit(outlet.sendRest() ? decodedStatus : refusedStatus);
    case ofDecodeEnd::outOfMemory:
      _exit(outOfMemoryStatus);
    default:
      _exit(refusedStatus);
  }
}


// ---------------------------------------------------------------- the parent's side

// What the parent has of the child's message so far: its envelope, its answer, then its
// pixels. The envelope is the child's word, and a decoder gone wrong may say anything: the
// parent takes only the answer it asked for, and allocates for no picture larger than the
// child's memory could have held.
class Receiver {
public:
  Receiver(const ChildInlet& inlet, size_t largestBytes) : inlet_(inlet), largestBytes_(largestBytes) {}

  // Reads what the channel holds now, until it is empty or closed. False when the child
  // sent what it was not asked for (a wrong size, more bytes than its message, a picture
  // the destination refused): it is stopped then.
  bool drain(int channel) {
    for (;;) {
      char* into = nullptr;
      size_t room = 0;
      if (envelopeRead_ < sizeof envelope_) {
        into = reinterpret_cast<char*>(&envelope_) + envelopeRead_;
        room = sizeof envelope_ - envelopeRead_;
      } else if (answerRead_ < answerSize_) {
        into = static_cast<char*>(inlet_.answer) + answerRead_;
        room = answerSize_ - answerRead_;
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
      if (envelopeRead_ < sizeof envelope_) {
        envelopeRead_ += size_t(n);
        if (envelopeRead_ == sizeof envelope_ && !takeEnvelope()) return false;
      } else if (answerRead_ < answerSize_) {
        answerRead_ += size_t(n);
        if (answerRead_ == answerSize_ && !takePicture()) return false;
      } else {
        received_ += size_t(n);
      }
    }
  }

  // Whether the whole message came.
  bool complete() const {
    return envelopeRead_ == sizeof envelope_ && answerRead_ == answerSize_ && received_ == size_ &&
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

  bool takePicture() {
    const int w = envelope_.width, h = envelope_.height, bits = envelope_.bitsPerPixel;
    if (w == 0 && h == 0 && bits == 0) return answerSize_ > 0;
    if (w <= 0 || h <= 0 || (bits != 8 && bits != 24 && bits != 32) || !inlet_.destination) return false;
    size_ = size_t(w) * size_t(h) * size_t(bits / 8);
    if (size_ > largestBytes_) return false;
    pixels_ = inlet_.destination(w, h, bits);
    if (inlet_.colour != nullptr) *inlet_.colour = envelope_.colour;
    return pixels_ != nullptr;
  }

  const ChildInlet& inlet_;
  const size_t largestBytes_;
  Envelope envelope_ = {0, 0, 0, 0, {}};
  size_t envelopeRead_ = 0;
  size_t answerSize_ = 0, answerRead_ = 0;
  unsigned char* pixels_ = nullptr;
  size_t size_ = 0, received_ = 0;
  bool closed_ = false;
};

// How the parent saw the child go.
struct Watch {
  bool killedAtDeadline = false;
  bool killedForMemory = false;
  bool badMessage = false;  // stopped for sending what no picture is
};

// Waits for the child to end, or for its deadline (then kills it); reads its channel the while.
// Signals and their interruptions change nothing: every wait is taken up again.
static Watch watchChild(pid_t pid, int processFd, int channel, const ofDecodeLimits& limits, Clock::time_point start,
                        Receiver& receiver) {
  Watch watch;
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
#if defined(OF_ADDRESS_SANITIZER)
  const size_t residentLimit = ofReadProcessMemory().resident + limits.memoryBytes;
  const int watchMillis = 50;
#else
  const int watchMillis = INT_MAX;
#endif
  pollfd waits[2] = {{processFd, POLLIN, 0}, {channel, POLLIN, 0}};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      watch.killedAtDeadline = true;
      break;
    }
    const int ready = poll(waits, 2, int(std::min<long long>(left, watchMillis)));
    if (ready < 0 && errno != EINTR) {
      kill(pid, SIGKILL);
      break;
    }
    if (ready > 0 && waits[1].revents != 0 && !receiver.drain(channel)) {
      kill(pid, SIGKILL);
      watch.badMessage = true;
      break;
    }
    // A closed channel stays ready for ever: from then on only the child's end is awaited,
    // which comes once the kernel has taken its memory down.
    if (receiver.closed()) waits[1].fd = -1;
    if (ready > 0 && waits[0].revents != 0) break;
#if defined(OF_ADDRESS_SANITIZER)
    if (ofReadProcessMemory(pid).resident > residentLimit) {
      kill(pid, SIGKILL);
      watch.killedForMemory = true;
      break;
    }
#endif
  }
  if (!watch.badMessage && !receiver.drain(channel)) watch.badMessage = true;
  return watch;
}

// Reaps the child (it has ended, or been killed): how it ended, and the processor time it used.
static bool reap(pid_t pid, int& status, double& cpuSeconds) {
  rusage usage{};
  pid_t reaped;
  do reaped = wait4(pid, &status, 0, &usage);
  while (reaped < 0 && errno == EINTR);
  cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return reaped == pid;
}

// What a child's end means.
static void judge(ofDecodeReport& report, const Watch& watch, int status, double cpuSeconds) {
  if (watch.badMessage) {
    report.end = ofDecodeEnd::refused;
  } else if (watch.killedAtDeadline) {
    report.end = ofDecodeEnd::timedOut;
  } else if (watch.killedForMemory) {
    report.end = ofDecodeEnd::outOfMemory;
  } else if (WIFSIGNALED(status)) {
    report.signal = WTERMSIG(status);
    // The processor-time limit sends SIGXCPU, then SIGKILL; the kernel's out-of-memory
    // killer sends SIGKILL too, to a child that did not use up its time.
    if (report.signal == SIGXCPU || (report.signal == SIGKILL && cpuSeconds >= report.limits.seconds - 0.5))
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


ofDecodeReport awaitChild(pid_t pid, int processFd, int channel, const ofDecodeLimits& limits,
                          const ChildInlet& inlet, Clock::time_point start) {
  ofDecodeReport report;
  report.limits = limits;
  Receiver receiver(inlet, limits.memoryBytes);
  const Watch watch = watchChild(pid, processFd, channel, limits, start, receiver);
  int status = 0;
  double cpuSeconds = 0;
  const bool reaped = reap(pid, status, cpuSeconds);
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

bool forkWithChannel(ForkedChild& child, const std::function<void(int channel)>& childMain) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  Descriptor writing(ends[1]);
  child.channel.reset(ends[0]);
  // A pipe of a megabyte: a picture crosses it in few turns between the two processes.
  fcntl(child.channel.fd, F_SETPIPE_SZ, 1 << 20);
  child.pid = fork();
  if (child.pid < 0) {
    child.pid = 0;
    child.channel.reset();
    return false;
  }
  if (child.pid == 0) {
    // Named for what it does, so that `pgrep -x` or `top` tells the program from the
    // child decoding for it.
    prctl(PR_SET_NAME, "picture-decoder");
    childMain(writing.fd);
    _exit(notConfinedStatus);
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

void endChild(ForkedChild& child) {
  if (child.pid > 0) {
    kill(child.pid, SIGKILL);
    int status;
    double cpuSeconds;
    reap(child.pid, status, cpuSeconds);
  }
  child.pid = 0;
  child.channel.reset();
  child.processFd.reset();
}
