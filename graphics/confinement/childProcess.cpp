#include "childProcess.h"

#include "childConfinement.h"
#include "ofAvailableMemory.h"
#include "ofSanitizer.h"
#include "synchronousWorkers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// How a child ends when no signal ends it.
enum ChildStatus : int {
  decodedStatus = 0,
  refusedStatus = 10,
  outOfMemoryStatus = 11,
  notConfinedStatus = 12,
};

// What the child tells its parent first: the size of its answer, or of its picture, which follows.
struct Envelope {
  int32_t answerSize, width, height, bitsPerPixel;
};

using Clock = std::chrono::steady_clock;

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
  if (size > largestAnswer) return false;
  memcpy(answer_, bytes, size);
  answerSize_ = size;
  return true;
}

static bool writeAll(int fd, const void* data, size_t size) {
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
// parent's read is the one copy the pixels make. The pipe holds the pages themselves:
// the child never writes to them again, and they outlive its exit until read.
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

// The child: confined first, then the work, then _exit, so no exit handler of the program
// runs twice. The program's OpenGL driver may run threads of its own, and after fork only
// this thread exists: a lock another thread held stays held. So the child calls only what
// glibc makes safe after fork (its allocator and stdio, whose locks fork resets) and the
// decoder, which needs nothing else; never the X connection or OpenGL.
[[noreturn]] static void runChild(pid_t parent, int channel, const ofDecodeLimits& limits, const ChildWork& work,
                                  bool (*prepare)()) {
  // Dies with the program, however the program ends.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(notConfinedStatus);
  if (prepare != nullptr && !prepare()) _exit(notConfinedStatus);
  if (!confineDecodingChild(channel, limits)) _exit(notConfinedStatus);
  // A decoder that asks new for more than the limit leaves: new would otherwise throw
  // into C code that cannot take an exception.
  std::set_new_handler([] { _exit(outOfMemoryStatus); });

  ChildOutlet outlet;
  switch (work(outlet)) {
    case ofDecodeEnd::decoded: {
      // The envelope, the answer, then the picture's bytes: the parent reads them straight
      // into its buffer.
      const Envelope envelope = {int32_t(outlet.answerSize()), outlet.width, outlet.height, outlet.bitsPerPixel};
      const bool sent = (outlet.answerSize() > 0 || outlet.width > 0) &&
                        writeAll(OF_CHILD_CHANNEL, &envelope, sizeof envelope) &&
                        writeAll(OF_CHILD_CHANNEL, outlet.answerBytes(), outlet.answerSize()) &&
                        spliceAll(OF_CHILD_CHANNEL, outlet.bytes(), outlet.size());
      _exit(sent ? decodedStatus : refusedStatus);
    }
    case ofDecodeEnd::outOfMemory:
      _exit(outOfMemoryStatus);
    default:
      _exit(refusedStatus);
  }
}

// ---------------------------------------------------------------- the parent's side

// A descriptor closed on every way out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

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
    return pixels_ != nullptr;
  }

  const ChildInlet& inlet_;
  const size_t largestBytes_;
  Envelope envelope_ = {0, 0, 0, 0};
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

ofDecodeReport runInChild(const ChildWork& work, const ofDecodeLimits& limits, const ChildInlet& inlet,
                          bool (*prepare)()) {
  ofDecodeReport report;
  report.limits = limits;
  Descriptor channelIn, channelOut, processFd;
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return report;
  channelIn.fd = channel[0];
  channelOut.fd = channel[1];
  // A pipe of a megabyte: a picture crosses it in few turns between the two processes.
  fcntl(channelIn.fd, F_SETPIPE_SZ, 1 << 20);

  if (!prepareDecodingFilter()) return report;
  runDecoderWorkersSynchronously();
  const pid_t parent = getpid();
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return report;
  if (pid == 0) runChild(parent, channelOut.fd, limits, work, prepare);

  // Only the child writes: its end of the channel closes when it ends. The parent's end
  // never blocks, so the deadline holds while the child sends.
  close(channelOut.fd);
  channelOut.fd = -1;
  fcntl(channelIn.fd, F_SETFL, O_NONBLOCK);
  processFd.fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (processFd.fd < 0) {
    kill(pid, SIGKILL);
    int status;
    double cpuSeconds;
    reap(pid, status, cpuSeconds);
    return report;
  }

  Receiver receiver(inlet, limits.memoryBytes);
  const Watch watch = watchChild(pid, processFd.fd, channelIn.fd, limits, start, receiver);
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
