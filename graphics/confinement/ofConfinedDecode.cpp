#include "ofConfinedDecode.h"

#include "childConfinement.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// What the child tells its parent once its pixels are in the shared memory.
struct PictureMessage {
  int32_t width, height, bitsPerPixel;
};

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- the child's side

unsigned char* ofPixelOutlet::reserve(int w, int h, int bits) {
  if (w <= 0 || h <= 0 || (bits != 8 && bits != 24 && bits != 32)) return nullptr;
  const size_t bytes = size_t(w) * size_t(h) * size_t(bits / 8);
  if (ftruncate(sharedMemory_, off_t(bytes)) != 0) return nullptr;
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, sharedMemory_, 0);
  if (memory == MAP_FAILED) return nullptr;
  width = w;
  height = h;
  bitsPerPixel = bits;
  return static_cast<unsigned char*>(memory);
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

// The child: confined first, then the work, then _exit, so no exit handler of the program
// runs twice. The program's OpenGL driver may run threads of its own, and after fork only
// this thread exists: a lock another thread held stays held. So the child calls only what
// glibc makes safe after fork (its allocator and stdio, whose locks fork resets) and the
// decoder, which needs nothing else; never the X connection or OpenGL.
[[noreturn]] static void runChild(pid_t parent, int channel, int sharedMemory, const ofDecodeLimits& limits,
                                  const ofDecodeWork& work) {
  // Dies with the program, however the program ends.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(notConfinedStatus);
  if (!confineDecodingChild(channel, sharedMemory, limits)) _exit(notConfinedStatus);
  // A decoder that asks new for more than the limit leaves: new would otherwise throw
  // into C code that cannot take an exception.
  std::set_new_handler([] { _exit(outOfMemoryStatus); });

  ofPixelOutlet outlet(OF_CHILD_SHARED_MEMORY);
  switch (work(outlet)) {
    case ofDecodeEnd::decoded: {
      const PictureMessage message = {outlet.width, outlet.height, outlet.bitsPerPixel};
      _exit(outlet.width > 0 && writeAll(OF_CHILD_CHANNEL, &message, sizeof message) ? decodedStatus
                                                                                       : refusedStatus);
    }
    case ofDecodeEnd::outOfMemory:
      _exit(outOfMemoryStatus);
    default:
      _exit(refusedStatus);
  }
}

// ---------------------------------------------------------------- the parent's side

ofDecodedPixels::~ofDecodedPixels() {
  adopt(nullptr, 0);
}

void ofDecodedPixels::adopt(const unsigned char* bytes, size_t size) {
  if (bytes_ != nullptr) munmap(const_cast<unsigned char*>(bytes_), size_);
  bytes_ = bytes;
  size_ = size;
}

// A descriptor closed on every way out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

#if defined(__SANITIZE_ADDRESS__)
// Resident bytes of a process; 0 when they cannot be read.
static size_t residentBytes(pid_t pid) {
  unsigned long long size = 0, resident = 0;
  const std::string path = "/proc/" + std::to_string(pid) + "/statm";
  if (FILE* statm = fopen(path.c_str(), "r")) {
    if (fscanf(statm, "%llu %llu", &size, &resident) != 2) resident = 0;
    fclose(statm);
  }
  return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}
#endif

// How the parent saw the child go.
struct Watch {
  bool killedAtDeadline = false;
  bool killedForMemory = false;
  std::string message;  // what came through the channel
};

// Reads what the channel holds now, until it is empty or closed.
static void drain(int channel, std::string& into) {
  char buffer[64];
  for (;;) {
    const ssize_t n = read(channel, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || into.size() > sizeof(PictureMessage)) return;
    into.append(buffer, size_t(n));
  }
}

// Waits for the child to end, or for its deadline (then kills it); reads its channel the while.
// Signals and their interruptions change nothing: every wait is taken up again.
static Watch watchChild(pid_t pid, int processFd, int channel, const ofDecodeLimits& limits, Clock::time_point start) {
  Watch watch;
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
#if defined(__SANITIZE_ADDRESS__)
  const size_t residentLimit = residentBytes(getpid()) + limits.memoryBytes;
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
    if (ready > 0 && waits[1].revents != 0) drain(channel, watch.message);
    if (ready > 0 && waits[0].revents != 0) break;
#if defined(__SANITIZE_ADDRESS__)
    if (residentBytes(pid) > residentLimit) {
      kill(pid, SIGKILL);
      watch.killedForMemory = true;
      break;
    }
#endif
  }
  drain(channel, watch.message);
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

// The child's pixels, when its message and its shared memory agree on a picture.
static bool takePixels(const std::string& text, int sharedMemory, ofDecodedPixels& pixels) {
  PictureMessage message;
  if (text.size() != sizeof message) return false;
  memcpy(&message, text.data(), sizeof message);
  const int w = message.width, h = message.height, bits = message.bitsPerPixel;
  if (w <= 0 || h <= 0 || (bits != 8 && bits != 24 && bits != 32)) return false;
  const size_t bytes = size_t(w) * size_t(h) * size_t(bits / 8);
  struct stat info;
  if (fstat(sharedMemory, &info) != 0 || size_t(info.st_size) != bytes) return false;
  void* memory = mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, sharedMemory, 0);
  if (memory == MAP_FAILED) return false;
  pixels.adopt(static_cast<const unsigned char*>(memory), bytes);
  pixels.width = w;
  pixels.height = h;
  pixels.bitsPerPixel = bits;
  return true;
}

// What a child's end means.
static void judge(ofDecodeReport& report, const Watch& watch, int status, double cpuSeconds) {
  if (watch.killedAtDeadline) {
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

ofDecodeReport ofDecodeConfined(const ofDecodeWork& work, const ofDecodeLimits& limits, ofDecodedPixels& pixels) {
  ofDecodeReport report;
  report.limits = limits;
  Descriptor sharedMemory, channelIn, channelOut, processFd;
  sharedMemory.fd = memfd_create("vitrine-pixels", MFD_CLOEXEC);
  int channel[2];
  if (sharedMemory.fd < 0 || pipe2(channel, O_CLOEXEC | O_NONBLOCK) != 0) return report;
  channelIn.fd = channel[0];
  channelOut.fd = channel[1];

  const pid_t parent = getpid();
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return report;
  if (pid == 0) runChild(parent, channelOut.fd, sharedMemory.fd, limits, work);

  // Only the child writes: its end of the channel closes when it ends.
  close(channelOut.fd);
  channelOut.fd = -1;
  processFd.fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (processFd.fd < 0) {
    kill(pid, SIGKILL);
    int status;
    double cpuSeconds;
    reap(pid, status, cpuSeconds);
    return report;
  }

  const Watch watch = watchChild(pid, processFd.fd, channelIn.fd, limits, start);
  int status = 0;
  double cpuSeconds = 0;
  const bool reaped = reap(pid, status, cpuSeconds);
  report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (reaped)
    judge(report, watch, status, cpuSeconds);
  else  // reaped by the system (SIGCHLD ignored): only the channel can say it decoded
    report.end = watch.killedAtDeadline ? ofDecodeEnd::timedOut
                 : watch.message.size() == sizeof(PictureMessage) ? ofDecodeEnd::decoded
                                                                  : ofDecodeEnd::refused;
  if (report.end == ofDecodeEnd::decoded && !takePixels(watch.message, sharedMemory.fd, pixels))
    report.end = ofDecodeEnd::refused;
  return report;
}

std::string ofDescribeDecode(const ofDecodeReport& report) {
  char text[160];
  switch (report.end) {
    case ofDecodeEnd::decoded:
      return "decoded";
    case ofDecodeEnd::refused:
      return "the decoder found no picture it could give";
    case ofDecodeEnd::crashed:
      if (report.signal == SIGSYS) return "the decoder made a system call it may not make (SIGSYS)";
      if (report.signal != 0)
        snprintf(text, sizeof text, "the decoder crashed on it (SIG%s)", sigabbrev_np(report.signal));
      else
        snprintf(text, sizeof text, "the decoder crashed on it (exit status %d)", report.exitStatus);
      return text;
    case ofDecodeEnd::timedOut:
      snprintf(text, sizeof text, "the decoder ran past %.3g s", report.limits.seconds);
      return text;
    case ofDecodeEnd::outOfMemory:
      snprintf(text, sizeof text, "the decoder needed more than %.0f MB", double(report.limits.memoryBytes) / 1e6);
      return text;
    case ofDecodeEnd::notStarted:
      break;
  }
  return "no confined decoder could be started";
}
