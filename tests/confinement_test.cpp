// Decoding in a confined child: whatever the decoder does on a file, the program goes on.
// The decoder's faults are reached through the child with the header checks out of the
// way; the confinement is probed from inside a child; and every picture decodes the same
// confined as in the program itself.

#include "confinement/childConfinement.h"
#include "confinement/childPool.h"
#include "confinement/childWatch.h"
#include "confinement/confinement.h"
#include "decoders/pictureDecoding.h"
#include "footprint/pictureLimits.h"
#include "footprint/pictureFootprint.h"
#include "inspectable_image.h"
#include "memory_left.h"
#include "ofImage.h"
#include "ofPictureHeap.h"
#include "ofSanitizer.h"
#include "picture_files.h"
#include "polling.h"
#include "process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <linux/futex.h>
#include <linux/openat2.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <set>
#include <iostream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

// The descriptors this process holds, by what they point to.
static std::vector<std::string> openDescriptors() {
  std::vector<std::string> targets;
  DIR* fds = opendir("/proc/self/fd");
  while (dirent* entry = fds != nullptr ? readdir(fds) : nullptr) {
    if (entry->d_name[0] == '.') continue;
    char target[512] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("/proc/", 0) != 0)
      targets.push_back(target);
  }
  if (fds != nullptr) closedir(fds);
  return targets;
}

static size_t residentBytes() {
  size_t pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

// Something a child does on its own, whatever its work was to be. It is sent to the child
// by its address, which a child shares with the program it was forked from.
using Action = void (*)();

struct Attempt {
  const char* name;
  Action run;
};

void PrintTo(const Attempt& attempt, std::ostream* out) {
  *out << attempt.name;
}

template <typename T>
static std::string bytesOf(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
static T valueOf(const std::string& bytes) {
  T value{};
  memcpy(&value, bytes.data(), std::min(sizeof value, bytes.size()));
  return value;
}

// A task that runs the action its request names and, if it comes back, says it decoded nothing.
static ofDecodeEnd runAction(const std::string& request, ChildOutlet&) {
  valueOf<Action>(request)();
  return ofDecodeEnd::refused;
}

static ChildWork actionWork(Action action) {
  return ChildWork{runAction, bytesOf(action)};
}

// Where work runs: in the child the pool started ahead and that waits for it, or in one
// started for it at once.
enum class Through { waitingChild, newChild };

std::string nameOf(Through through) {
  return through == Through::waitingChild ? "InTheWaitingChild" : "InANewChild";
}

// The tests' own pool, beside the one the loads use.
static ChildPool testChildren;

static ofDecodeReport runThrough(Through through, const ChildWork& work, const ofDecodeLimits& limits,
                                 const ChildInlet& inlet) {
  return through == Through::waitingChild ? testChildren.run(work, limits, inlet, 0)
                                          : runInNewChild(work, limits, inlet);
}

// True when this process has no child, ended or running, but those that wait for the next
// load or test.
static bool noChildLeft() {
  const pid_t waiting[] = {waitingDecoder(), testChildren.waiting()};
  for (const pid_t child : childrenOf(getpid()))
    if (std::find(std::begin(waiting), std::end(waiting), child) == std::end(waiting)) return false;
  return true;
}

static double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Pixels a child sends, kept as they come.
struct Received {
  int width = 0, height = 0, bitsPerPixel = 0;
  std::vector<unsigned char> bytes;
  ChildInlet inlet() {
    ChildInlet into;
    into.destination = destinationFn();
    return into;
  }
  PixelDestination destinationFn() {
    return [this](int w, int h, int bits) {
      width = w;
      height = h;
      bitsPerPixel = bits;
      bytes.resize(size_t(w) * size_t(h) * size_t(bits / 8));
      return bytes.data();
    };
  }
};

static ofDecodeLimits testLimits(double seconds = 10) {
  ofDecodeLimits limits;
  limits.memoryBytes = size_t(64) << 20;
  limits.seconds = seconds;
  return limits;
}

// Runs one action in a child.
static ofDecodeReport attemptInChild(Action action, Through through = Through::newChild, double seconds = 10) {
  Received received;
  return runThrough(through, actionWork(action), testLimits(seconds), received.inlet());
}

// ---------------------------------------------------------------- the decoder's own faults

struct DecoderFault {
  const char* name;
  const char* file;  // a hostile fixture the header checks refuse, handed to the decoder all the same
  std::vector<ofDecodeEnd> ends;  // how its child may end
};

void PrintTo(const DecoderFault& fault, std::ostream* out) {
  *out << fault.name;
}

// A write just past a buffer by the decoder crashes it or, where it lands unseen in the
// child's own heap (a free block, a sanitizer's red zone: it depends on how the heap lies
// after the program's earlier work), lets it give the picture it made. Either way the
// child and its heap are gone after, and the program is as it was.
static const std::vector<ofDecodeEnd> heapOverflowEnds = {ofDecodeEnd::crashed, ofDecodeEnd::decoded};

// A decoder that runs away on a file is ended by its deadline or its memory limit,
// whichever it reaches first: on a busy machine a decoder that allocates as it goes can
// reach its deadline first, and under AddressSanitizer's allocator one that loops can
// reach its memory limit first. Either is the confinement holding.
static const std::vector<ofDecodeEnd> endedByALimit = {ofDecodeEnd::timedOut, ofDecodeEnd::outOfMemory};
static const std::vector<ofDecodeEnd> endedByALimitOrRefused = {ofDecodeEnd::timedOut, ofDecodeEnd::outOfMemory,
                                                                ofDecodeEnd::refused};

// Decodes a file in a confined child as a load does, within the limits given, past the
// checks a load makes first. pix is filled only when the decode ends decoded.
static ofDecodeReport decodePastTheChecks(const std::string& path, const ofDecodeLimits& limits, ofPixels& pix,
                                          Through through = Through::newChild) {
  const FREE_IMAGE_FORMAT format = ofCheckPicture(path, false).format;
  ofPixels received;
  ChildInlet inlet;
  inlet.destination = [&](int w, int h, int bits) {
    return ofAllocatePixels(received, w, h, bits) ? received.pixels : nullptr;
  };
  const ofDecodeReport report = runThrough(through, decodingWork(path, format, nullptr, true, true), limits, inlet);
  if (report.end == ofDecodeEnd::decoded)
    pix = received;
  else
    ofFreePixels(received);
  return report;
}

class DecoderFaults : public ::testing::TestWithParam<std::tuple<Through, DecoderFault>> {};

// Each fault ends the child, the waiting one or one started for it, within its deadline and
// is a load that failed: nothing changes in the image or the program, nothing is left
// behind but a child waiting for the next decode, and a good load right after works.
TEST_P(DecoderFaults, EndTheChildAndLeaveTheProgramAsItWas) {
  const DecoderFault& fault = std::get<1>(GetParam());
  const Through through = std::get<0>(GetParam());
  testChildren.end();
  InspectableImage image;
  image.setUseTexture(false);
  ASSERT_TRUE(image.loadImage(fixture("rgb24.png")));
  const std::vector<unsigned char> before = image.bytes();
  endWaitingDecoder();
  const std::vector<std::string> descriptorsBefore = openDescriptors();
  const size_t residentBefore = residentBytes();
  // A child waits for the fault, started and confined ahead of it.
  if (through == Through::waitingChild) attemptInChild([] {}, through);

  ofDecodeLimits limits;
  limits.memoryBytes = size_t(256) << 20;
  limits.seconds = 3;
  const auto start = std::chrono::steady_clock::now();
  ofPixels pixels;
  const ofDecodeReport report = decodePastTheChecks(fixture(fault.file), limits, pixels, through);
  const double seconds = secondsSince(start);

  std::cout << fault.name << ": " << ofDescribeDecode(report) << " after " << seconds << " s" << std::endl;
  EXPECT_NE(std::find(fault.ends.begin(), fault.ends.end(), report.end), fault.ends.end()) << ofDescribeDecode(report);
  EXPECT_EQ(pixels.bAllocated, report.end == ofDecodeEnd::decoded);
  EXPECT_LT(seconds, limits.seconds + 5) << "the parent waited past the child's deadline";
  EXPECT_LT(residentBytes(), residentBefore + (size_t(16) << 20)) << "the decoder's memory reached the program";
  testChildren.end();
  endWaitingDecoder();
  EXPECT_EQ(openDescriptors(), descriptorsBefore) << "a descriptor was left open";
  EXPECT_TRUE(noChildLeft());
  EXPECT_EQ(image.bytes(), before);
  if (pixels.bAllocated) delete[] pixels.pixels;

  ASSERT_TRUE(image.loadImage(fixture("rgba32.png")));
  EXPECT_EQ(image.bpp, 32);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecoderFaults,
    ::testing::Combine(::testing::Values(Through::waitingChild, Through::newChild), ::testing::Values(
        // FreeImage's PICT reader writes past its row buffer on these: the allocator
        // aborts on the heap it finds broken, or the write faults.
        DecoderFault{"WritesPastItsBuffer", "hostile/pict-row-longer-than-its-row.pict", heapOverflowEnds},
        DecoderFault{"WritesPastItsDirectBuffer", "hostile/pict-direct-row-longer-than-its-row.pict",
                     heapOverflowEnds},
        // It reads an IFF whose chunk runs past the end, and an MNG without an image,
        // without end, allocating as it goes on the IFF.
        DecoderFault{"NeverFinishesAnIff", "hostile/iff-chunk-past-the-end.iff", endedByALimit},
        DecoderFault{"NeverFinishesAnMng", "hostile/mng-without-an-image.mng", endedByALimit},
        // It allocates for what these declare, gigabytes, or gives up on them.
        DecoderFault{"AllocatesForAHugeTiff", "hostile/tiff-60000x60000-rgba.tif", endedByALimitOrRefused},
        DecoderFault{"AllocatesForAPngChunk", "hostile/png-chunk-longer-than-the-file.png", endedByALimitOrRefused})),
    [](const ::testing::TestParamInfo<std::tuple<Through, DecoderFault>>& info) {
      return std::string(std::get<1>(info.param).name) + nameOf(std::get<0>(info.param));
    });

// ---------------------------------------------------------------- the confinement itself

class OutsideTheAllowList : public ::testing::TestWithParam<std::tuple<Through, Attempt>> {};

// A child that tries anything beyond reading, mapping, writing to its parent and exiting
// is killed for it (SIGSYS), and the parent hears of it: a child that waited for its work
// as much as one started for it.
TEST_P(OutsideTheAllowList, KillsTheChild) {
  const ofDecodeReport report = attemptInChild(std::get<1>(GetParam()).run, std::get<0>(GetParam()));
  EXPECT_EQ(report.end, ofDecodeEnd::crashed) << ofDescribeDecode(report);
  EXPECT_EQ(report.signal, SIGSYS) << ofDescribeDecode(report);
  EXPECT_TRUE(noChildLeft());
}

static const std::string scratchFile = testing::TempDir() + "vitrine-confinement-written";

static const std::vector<Attempt> forbiddenAttempts = {Attempt{"OpenAFileForWriting", [] { open(scratchFile.c_str(), O_WRONLY | O_CREAT, 0644); }},
        Attempt{"OpenAFileForReadingAndWriting", [] { open("/dev/null", O_RDWR); }},
        Attempt{"MakeASocket", [] { socket(AF_UNIX, SOCK_STREAM, 0); }},
        Attempt{"RunAProgram", [] {
                  char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
                  execv("/bin/true", argv);
                }},
        Attempt{"StartAProcess", [] { fork(); }},
        Attempt{"SignalTheParent", [] { kill(getppid(), SIGTERM); }},
        Attempt{"MapExecutableMemory",
                [] { mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); }},
        Attempt{"RaiseItsOwnLimits",
                [] {
                  const rlimit none = {RLIM_INFINITY, RLIM_INFINITY};
                  setrlimit(RLIMIT_CPU, &none);
                }}};

INSTANTIATE_TEST_SUITE_P(
    Table, OutsideTheAllowList,
    ::testing::Combine(::testing::Values(Through::waitingChild, Through::newChild), ::testing::ValuesIn(forbiddenAttempts)),
    [](const ::testing::TestParamInfo<std::tuple<Through, Attempt>>& info) {
      return std::string(std::get<1>(info.param).name) + nameOf(std::get<0>(info.param));
    });

TEST(Confinement, LetsTheChildReadFilesAndSendPixels) {
  Received pixels;
  const ChildTask readAndSend = [](const std::string&, ChildOutlet& outlet) {
        char first = 0;
        const int fd = open("/etc/hostname", O_RDONLY);
        if (fd < 0 || read(fd, &first, 1) != 1) return ofDecodeEnd::refused;
        close(fd);
        unsigned char* bytes = outlet.reserve(2, 1, 24);
        if (bytes == nullptr) return ofDecodeEnd::refused;
        for (int i = 0; i < 6; i++) bytes[i] = static_cast<unsigned char>(first + i);
        return ofDecodeEnd::decoded;
  };
  const ofDecodeReport report = runInNewChild({readAndSend, ""}, testLimits(), pixels.inlet());
  ASSERT_EQ(report.end, ofDecodeEnd::decoded) << ofDescribeDecode(report);
  ASSERT_EQ(pixels.bytes.size(), 6u);
  EXPECT_EQ(pixels.width, 2);
  EXPECT_EQ(pixels.height, 1);
  EXPECT_EQ(pixels.bitsPerPixel, 24);
  EXPECT_EQ(pixels.bytes[5], pixels.bytes[0] + 5);
}

// ---------------------------------------------------------------- the pixels expected

// A task that sends a picture of the size its request names, each byte made from its place:
// its envelope and first row at once, the rest a moment later, while the program, which has
// its envelope, looks on.
static ofDecodeEnd sendNamedSize(const std::string& request, ChildOutlet& outlet) {
  const ExpectedPixels size = valueOf<ExpectedPixels>(request);
  unsigned char* bytes = outlet.reserve(size.width, size.height, size.bitsPerPixel);
  if (bytes == nullptr) return ofDecodeEnd::refused;
  for (size_t i = 0; i < outlet.pictureBytes(); i++) bytes[i] = static_cast<unsigned char>(i * 31 + 7);
  if (!outlet.sendSoFar(size_t(size.width) * size_t(size.bitsPerPixel / 8))) return ofDecodeEnd::refused;
  poll(nullptr, 0, 100);
  return ofDecodeEnd::decoded;
}

static size_t byteCount(const ExpectedPixels& size) {
  return size_t(size.width) * size_t(size.height) * size_t(size.bitsPerPixel / 8);
}

static bool sameSize(const ExpectedPixels& a, const ExpectedPixels& b) {
  return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel;
}

// A destination that gives fresh mappings, none of whose pages is resident until touched,
// and keeps whether a buffer asked for again was resident whole by then. Asked for another
// size, it unmaps the buffer it gave before, as a pixel record frees its old buffer: what
// still wrote there would fault.
struct FreshDestination {
  struct Buffer {
    ExpectedPixels size;
    unsigned char* at;
  };
  std::vector<ExpectedPixels> asked;
  std::vector<bool> residentWhenAskedAgain;
  std::vector<Buffer> buffers;

  ~FreshDestination() {
    for (const Buffer& buffer : buffers) munmap(buffer.at, byteCount(buffer.size));
  }

  // The share of a buffer's pages that are resident, 0 to 1.
  static double residentShare(const Buffer& buffer) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((byteCount(buffer.size) + page - 1) / page);
    if (mincore(buffer.at, byteCount(buffer.size), pages.data()) != 0) return 0;
    const auto resident = std::count_if(pages.begin(), pages.end(), [](unsigned char in) { return (in & 1) != 0; });
    return double(resident) / double(pages.size());
  }

  PixelDestination destination() {
    return [this](int w, int h, int bits) -> unsigned char* {
      const ExpectedPixels size = {w, h, bits};
      asked.push_back(size);
      for (const Buffer& buffer : buffers)
        if (sameSize(buffer.size, size)) {
          residentWhenAskedAgain.push_back(residentShare(buffer) == 1.0);
          return buffer.at;
        }
      for (const Buffer& buffer : buffers) munmap(buffer.at, byteCount(buffer.size));
      buffers.clear();
      void* at = mmap(nullptr, byteCount(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (at == MAP_FAILED) return nullptr;
      buffers.push_back({size, static_cast<unsigned char*>(at)});
      return buffers.back().at;
    };
  }

  const unsigned char* last() const { return buffers.back().at; }
};

struct PixelsExpected {
  const char* name;
  ExpectedPixels expected;
  ExpectedPixels sent;
  bool askedAhead;  // whether the destination is asked for the expected size before any pixel comes
};

void PrintTo(const PixelsExpected& row, std::ostream* out) {
  *out << row.name;
}

class ExpectedPixelsArrival : public ::testing::TestWithParam<std::tuple<Through, PixelsExpected>> {};

// The pixels a load expects from the picture's header have their buffer asked for and
// faulted in while the child works, so that their arrival waits for no page's first touch;
// pixels of another size than expected still arrive whole, and a size beyond what the
// child's memory could hold is not asked for ahead.
TEST_P(ExpectedPixelsArrival, FindTheirBufferFaultedInAndArriveWhole) {
  const PixelsExpected& row = std::get<1>(GetParam());
  FreshDestination fresh;
  ChildInlet inlet;
  inlet.destination = fresh.destination();
  inlet.expected = row.expected;
  const ofDecodeReport report =
      runThrough(std::get<0>(GetParam()), ChildWork{sendNamedSize, bytesOf(row.sent)}, testLimits(), inlet);
  ASSERT_EQ(report.end, ofDecodeEnd::decoded) << ofDescribeDecode(report);

  ASSERT_EQ(fresh.asked.size(), row.askedAhead ? 2u : 1u);
  if (row.askedAhead) {
    EXPECT_TRUE(sameSize(fresh.asked.front(), row.expected)) << "not asked ahead for the expected size";
  }
  EXPECT_TRUE(sameSize(fresh.asked.back(), row.sent)) << "not asked for the size sent";
  // The same size asked again finds its buffer resident: it was faulted in before the pixels came.
  if (row.askedAhead && sameSize(row.expected, row.sent)) {
    EXPECT_EQ(fresh.residentWhenAskedAgain, std::vector<bool>{true}) << "the expected pixels' buffer was not faulted in";
  }
  const size_t bytes = byteCount(row.sent);
  size_t wrong = 0;
  for (size_t i = 0; i < bytes; i++) wrong += fresh.last()[i] != static_cast<unsigned char>(i * 31 + 7);
  EXPECT_EQ(wrong, 0u) << "of " << bytes << " bytes";
}

// A child that fails at once leaves the buffer of the pixels it was expected to send
// faulted in no further than its first stretches: the program looks at the child between
// stretches, so a picture that never comes costs no buffer's worth of faults.
TEST(ExpectedPixels, AChildThatFailsAtOnceLeavesTheirBufferLargelyUntouched) {
  for (const Through through : {Through::waitingChild, Through::newChild}) {
    FreshDestination fresh;
    ChildInlet inlet;
    inlet.destination = fresh.destination();
    inlet.expected = {16384, 16384, 24};  // 768 MiB: some two hundred stretches
    ofDecodeLimits limits = testLimits();
    limits.memoryBytes = size_t(1) << 30;
    const ofDecodeReport report = runThrough(through, actionWork([] {}), limits, inlet);
    EXPECT_EQ(report.end, ofDecodeEnd::refused) << ofDescribeDecode(report);
    ASSERT_EQ(fresh.asked.size(), 1u) << nameOf(through);
    const double resident = FreshDestination::residentShare(fresh.buffers.front());
    EXPECT_LT(resident, 0.25) << nameOf(through) << ": the buffer of a picture that never came was faulted in";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExpectedPixelsArrival,
    ::testing::Combine(::testing::Values(Through::waitingChild, Through::newChild), ::testing::Values(
        PixelsExpected{"AsExpected", {640, 480, 24}, {640, 480, 24}, true},
        // Sixteen stretches of faults, stopped once the child's envelope comes: the buffer
        // expected is gone once another size is asked for.
        PixelsExpected{"OtherThanExpected", {4096, 4096, 32}, {320, 240, 8}, true},
        // Four times the 64 MiB the child may hold.
        PixelsExpected{"BeyondTheChildsMemory", {8192, 8192, 32}, {16, 16, 24}, false},
        PixelsExpected{"NoneExpected", {}, {16, 16, 32}, false})),
    [](const ::testing::TestParamInfo<std::tuple<Through, PixelsExpected>>& info) {
      return std::string(std::get<1>(info.param).name) + nameOf(std::get<0>(info.param));
    });

// The child keeps its channel and its shared memory, and none of the program's other
// descriptors: not its files, not its X connection.
TEST(Confinement, LeavesTheChildNoneOfTheProgramsDescriptors) {
  // Numbered past the few the child keeps.
  const int opened = open("/etc/hostname", O_RDONLY);
  const int programFile = fcntl(opened, F_DUPFD, 100);
  close(opened);
  ASSERT_GE(programFile, 100);
  // Children started while the program holds the file: one to wait, one at once.
  testChildren.end();
  runThrough(Through::waitingChild, actionWork([] {}), testLimits(), Received().inlet());
  const ChildTask tellWhetherClosed = [](const std::string& request, ChildOutlet& outlet) {
    const bool closed = fcntl(valueOf<int>(request), F_GETFD) < 0 && errno == EBADF;
    unsigned char* bytes = outlet.reserve(1, 1, 8);
    if (bytes == nullptr) return ofDecodeEnd::refused;
    bytes[0] = closed ? 1 : 0;
    return ofDecodeEnd::decoded;
  };
  for (const Through through : {Through::waitingChild, Through::newChild}) {
    SCOPED_TRACE(nameOf(through));
    Received pixels;
    const ofDecodeReport report =
        runThrough(through, {tellWhetherClosed, bytesOf(programFile)}, testLimits(), pixels.inlet());
    ASSERT_EQ(report.end, ofDecodeEnd::decoded) << ofDescribeDecode(report);
    EXPECT_EQ(pixels.bytes[0], 1) << "the child still held the program's file";
  }
  close(programFile);
}

// How a child that goes wrong on its own ends, each named as a person would read it.
struct Misbehaviour {
  const char* name;
  Action run;
  ofDecodeEnd end;
  const char* words;  // the start of the report in words
};

void PrintTo(const Misbehaviour& misbehaviour, std::ostream* out) {
  *out << misbehaviour.name;
}

class MisbehavingChild : public ::testing::TestWithParam<std::tuple<Through, Misbehaviour>> {};

TEST_P(MisbehavingChild, EndsAsAFailedDecodeThatSaysWhy) {
  const Misbehaviour& m = std::get<1>(GetParam());
  const auto start = std::chrono::steady_clock::now();
  const ofDecodeReport report = attemptInChild(m.run, std::get<0>(GetParam()), 2);
  EXPECT_LT(secondsSince(start), 2 + 5.0);
  EXPECT_EQ(report.end, m.end) << ofDescribeDecode(report);
  EXPECT_EQ(ofDescribeDecode(report).rfind(m.words, 0), 0u) << ofDescribeDecode(report);
  EXPECT_TRUE(noChildLeft());
}

static const std::vector<Misbehaviour> misbehaviours = {
Misbehaviour{"Crashes", [] { kill(getpid(), SIGSEGV); }, ofDecodeEnd::crashed, "the decoder crashed on it"},
        Misbehaviour{"Aborts", [] { abort(); }, ofDecodeEnd::crashed, "the decoder crashed on it"},
        Misbehaviour{"Spins",
                     [] {
                       for (volatile unsigned long i = 0;; i++) {
                       }
                     },
                     ofDecodeEnd::timedOut, "the decoder ran past 2 s"},
        Misbehaviour{"WaitsForever",
                     [] {
                       int never = 0;
                       syscall(SYS_futex, &never, FUTEX_WAIT, 0, nullptr, nullptr, 0);
                     },
                     ofDecodeEnd::timedOut, "the decoder ran past 2 s"},
        Misbehaviour{"Sleeps", [] { pause(); }, ofDecodeEnd::crashed, "the decoder made a system call"},
        Misbehaviour{"AllocatesWithNew",
                     [] {
                       for (;;) {
                         char* block = new char[size_t(16) << 20];
                         memset(block, 1, size_t(16) << 20);
                       }
                     },
                     ofDecodeEnd::outOfMemory, "the decoder needed more than 67 MB"},
        Misbehaviour{"ExitsOnItsOwn", [] { _exit(3); }, ofDecodeEnd::crashed, "the decoder crashed on it (exit status 3)"}};

INSTANTIATE_TEST_SUITE_P(
    Table, MisbehavingChild,
    ::testing::Combine(::testing::Values(Through::waitingChild, Through::newChild), ::testing::ValuesIn(misbehaviours)),
    [](const ::testing::TestParamInfo<std::tuple<Through, Misbehaviour>>& info) {
      return std::string(std::get<1>(info.param).name) + nameOf(std::get<0>(info.param));
    });

// A child that claims a picture larger than its memory could hold (a decoder gone wrong
// may say anything) is refused before the parent allocates for it.
TEST(Confinement, AClaimBeyondTheChildsMemoryIsRefusedUnallocated) {
  Received received;
  const Action claimTooMuch = [] {
    const Envelope claim = {0, 8192, 8192, 32, {}};  // 268 MB, past the 64 MiB the child may take
    if (write(childChannelFd, &claim, sizeof claim) == ssize_t(sizeof claim))
      pause();  // outside the allow-list: ends the child if the parent has not
  };
  const ofDecodeReport report = runInNewChild(actionWork(claimTooMuch), testLimits(), received.inlet());
  EXPECT_EQ(report.end, ofDecodeEnd::refused) << ofDescribeDecode(report);
  EXPECT_EQ(received.width, 0) << "the parent allocated for the claim";
  EXPECT_TRUE(noChildLeft());
}

// A child whose channel is closed while it still runs (as when it exits and the kernel
// takes a large address space down) is awaited, not polled in a loop: the parent spends
// next to no processor time on the second it runs.
TEST(Confinement, AChildWithItsChannelClosedIsAwaitedWithoutSpinning) {
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const ofDecodeReport report = attemptInChild([] {
    close(childChannelFd);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
    }
  });
  getrusage(RUSAGE_SELF, &after);
  const double parentSeconds = double(after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                               double(after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                               double(after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                               double(after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
  EXPECT_EQ(report.end, ofDecodeEnd::refused) << ofDescribeDecode(report);
  EXPECT_LT(parentSeconds, 0.3) << "the parent polled the closed channel in a loop";
  EXPECT_TRUE(noChildLeft());
}

// A header whose header-only load never finishes (OpenEXR's attribute reader, found by
// fuzzing) is read in a confined child too: refused at its deadline, the program untouched.
TEST(Confinement, AHeaderTheDecoderNeverFinishesIsRefusedAtItsDeadline) {
  const auto start = std::chrono::steady_clock::now();
  const ofPictureCheck check = ofCheckPicture(fixture("decoder-faults/exr-header-never-finishes.exr"), false);
  EXPECT_EQ(check.header, ofHeaderReading::refused);
  EXPECT_FALSE(check.allowsDecoding());
  EXPECT_LT(secondsSince(start), 2 * OF_SANITIZER_SLOWDOWN + 5.0) << "the header read was not stopped";
  EXPECT_TRUE(noChildLeft());
}

// A picture whose size only its decode could tell goes to the decoder with what memory
// is left to take, not with none (which would stop the child before it read a byte).
TEST(Confinement, APictureOfUnknownSizeReachesTheDecoderWithTheMemoryLeft) {
  const std::string path = fixture("unsized-v5.bmp");
  const ofPictureCheck check = ofCheckPicture(path, false);
  ASSERT_EQ(check.header, ofHeaderReading::unknown);
  EXPECT_GT(check.availableBytes, size_t(0));
  ofImage image;
  image.setUseTexture(false);
  EXPECT_FALSE(image.loadImage(path));
  EXPECT_EQ(ofLastDecode().end, ofDecodeEnd::refused) << ofDescribeDecode(ofLastDecode());
  EXPECT_GT(ofLastDecode().limits.memoryBytes, size_t(0));
}

// ---------------------------------------------------------------- each guard holds

// A file opened with any flag that writes, by any of the calls that open files, kills the
// child: the filter looks at the flags of the legacy call as well as of openat's.
struct OpenAttempt {
  const char* name;
  long call;
  int flags;
};

void PrintTo(const OpenAttempt& attempt, std::ostream* out) {
  *out << attempt.name;
}

class OpeningToWrite : public ::testing::TestWithParam<OpenAttempt> {};

TEST_P(OpeningToWrite, KillsTheChild) {
  const OpenAttempt attempt = GetParam();
  const std::string path = testing::TempDir() + "vitrine-confinement-opened";
  close(open(path.c_str(), O_WRONLY | O_CREAT, 0644));
  // The call and its flags, then the path.
  const ChildTask openAsAsked = [](const std::string& request, ChildOutlet&) {
    const OpenAttempt attempt = valueOf<OpenAttempt>(request);
    const std::string path = request.substr(sizeof attempt);
    if (attempt.call == SYS_openat2) {
      open_how how = {};
      how.flags = uint64_t(attempt.flags);
      how.mode = attempt.flags & (O_CREAT | O_TMPFILE) ? 0644 : 0;
      syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    } else if (attempt.call == SYS_openat) {
      syscall(SYS_openat, AT_FDCWD, path.c_str(), attempt.flags, 0644);
    } else {
      syscall(attempt.call, path.c_str(), attempt.flags, 0644);
    }
    return ofDecodeEnd::refused;
  };
  const ofDecodeReport report =
      runInNewChild({openAsAsked, bytesOf(attempt) + path}, testLimits(), Received().inlet());
  unlink(path.c_str());
  EXPECT_EQ(report.end, ofDecodeEnd::crashed) << ofDescribeDecode(report);
  EXPECT_EQ(report.signal, SIGSYS) << ofDescribeDecode(report);
}

static std::vector<OpenAttempt> openAttempts() {
  struct Call {
    const char* name;
    long number;
  };
  struct Flag {
    const char* name;
    int flags;
  };
  const Call calls[] = {
#if defined(SYS_open)
      {"Open", SYS_open},
#endif
      {"Openat", SYS_openat},
      {"Openat2", SYS_openat2}};
  // O_TMPFILE opens a folder's unnamed file.
  const Flag flags[] = {{"WriteOnly", O_WRONLY}, {"ReadWrite", O_RDWR}, {"Create", O_RDONLY | O_CREAT},
                        {"Truncate", O_RDONLY | O_TRUNC}, {"Append", O_RDONLY | O_APPEND}, {"TemporaryFile", O_TMPFILE | O_RDWR}};
  static std::vector<std::string> names;
  std::vector<OpenAttempt> attempts;
  names.reserve(std::size(calls) * std::size(flags));
  for (const Call& call : calls)
    for (const Flag& flag : flags) {
      names.push_back(std::string(call.name) + flag.name);
      attempts.push_back({names.back().c_str(), call.number, flag.flags});
    }
  return attempts;
}

INSTANTIATE_TEST_SUITE_P(Table, OpeningToWrite, ::testing::ValuesIn(openAttempts()),
                         [](const ::testing::TestParamInfo<OpenAttempt>& info) { return std::string(info.param.name); });

// The child's memory is what its limit says beyond what it starts with, and no more: the
// program's heap keeps a free top of a gigabyte for its pictures, which the child gives
// back before its address space is counted, so none of it is room the limit does not see.
TEST(Confinement, TheChildsFreedHeapTopIsNoRoomBeyondItsLimit) {
#if defined(OF_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: the child has no address-space limit there";
#endif
  ofPreparePictureMemory();
  const ofDecodeReport report = attemptInChild([] {
    // Half as much again as the 64 MiB the child may take, from the heap as a decoder takes it.
    for (int i = 0; i < 12; i++) {
      char* block = new char[size_t(8) << 20];
      memset(block, 1, size_t(8) << 20);
    }
  });
  EXPECT_EQ(report.end, ofDecodeEnd::outOfMemory) << ofDescribeDecode(report);
}

// A sized picture's child gets the load's peak and the stated margin (a quarter and 64
// MiB), not whatever the machine has left.
struct SizedLimits {
  const char* name;
  unsigned width, height;
};

void PrintTo(const SizedLimits& limits, std::ostream* out) {
  *out << limits.name;
}

class LimitsOfASizedPicture : public ::testing::TestWithParam<SizedLimits> {};

TEST_P(LimitsOfASizedPicture, AreItsFootprintWithTheMargin) {
  const SizedLimits& picture = GetParam();
  ofPictureHeader shape;
  shape.width = picture.width;
  shape.height = picture.height;
  shape.bitsPerPixel = 24;
  shape.type = FIT_BITMAP;
  const size_t peak = loadPeakBytes(shape);
  EXPECT_GE(peak, size_t(picture.width) * picture.height * 3 * 2) << "the bitmap and the buffer beside it";
  const ofDecodeLimits limits = pictureDecodeLimits(&shape, peak, size_t(20) << 30);
  EXPECT_EQ(limits.memoryBytes, peak + peak / 4 + (size_t(64) << 20));
}

INSTANTIATE_TEST_SUITE_P(Table, LimitsOfASizedPicture,
                         ::testing::Values(SizedLimits{"Tiny", 3, 2}, SizedLimits{"TwelveMegapixels", 4000, 3000},
                                           SizedLimits{"FiftyMegapixels", 8660, 5773},
                                           SizedLimits{"NineHundredMegapixels", 30000, 30000}),
                         [](const ::testing::TestParamInfo<SizedLimits>& info) { return std::string(info.param.name); });

// A picture's deadline grows with its pixels: a hundred times the pixels, ten seconds more.
TEST(Confinement, TheDeadlineGrowsWithTheDeclaredPixels) {
  ofPictureHeader small, large;
  small.width = small.height = 1000;
  large.width = large.height = 10000;
  EXPECT_GT(pictureDecodeLimits(&large, 0, 0).seconds,
            pictureDecodeLimits(&small, 0, 0).seconds + 10 * OF_SANITIZER_SLOWDOWN);
}

// A PNG of w by h pixels written for the test in its scratch folder, named name.
static std::string scratchPicture(const char* name, int w, int h) {
  const std::string path = testing::TempDir() + name;
  FIBITMAP* bitmap = FreeImage_Allocate(w, h, 24);
  for (int y = 0; y < h; y++) {
    BYTE* row = FreeImage_GetScanLine(bitmap, y);
    for (int x = 0; x < 3 * w; x++) row[x] = BYTE(x * 7 + y * 13);
  }
  const bool saved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0);
  FreeImage_Unload(bitmap);
  return saved ? path : "";
}

// Keeps this process busy for the seconds given, as a slow decoder would.
static void spinFor(double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (secondsSince(start) < seconds) {
  }
}

// A machine far slower than this one (an emulated arm64 machine decodes at over a
// microsecond a pixel) still shows a good picture: the decode of a 1600x1200 PNG, slowed
// to 1.5 µs a pixel, finishes within the picture's limits. A decoder that hangs on the same
// picture is still ended at its deadline.
TEST(Confinement, ADecoderAtTheSlowestMachinesPaceFinishesAndOneThatHangsIsEnded) {
  ofImage startsTheDecoder;
  const std::string path = scratchPicture("slow-machine.png", 1600, 1200);
  const ofPictureCheck check = ofCheckPicture(path, false);
  ASSERT_TRUE(check.sized() && check.allowsDecoding());
  const ofDecodeLimits limits = check.limits;
  const double slowestPace = 1.5e-6 * double(check.shape.width) * double(check.shape.height);

  // The decode's own work, after a spin of the slowest pace's seconds.
  static double slowestPaceSeconds;
  static ChildTask decode;
  slowestPaceSeconds = slowestPace;
  ChildWork slowDecode = decodingWork(path, check.format, nullptr, true, true);
  decode = slowDecode.task;
  slowDecode.task = [](const std::string& request, ChildOutlet& outlet) {
    spinFor(slowestPaceSeconds);
    return decode(request, outlet);
  };
  Received slow;
  const ofDecodeReport finished = runInNewChild(slowDecode, limits, slow.inlet());
  EXPECT_EQ(finished.end, ofDecodeEnd::decoded) << ofDescribeDecode(finished);
  EXPECT_EQ(slow.width, 1600);

  Received hung;
  const ofDecodeReport ended = runInNewChild(actionWork([] {
                                               for (;;) spinFor(1);
                                             }),
                                             limits, hung.inlet());
  EXPECT_EQ(ended.end, ofDecodeEnd::timedOut) << ofDescribeDecode(ended);
  EXPECT_LT(ended.seconds, limits.seconds + 5) << "the hang was not ended at its deadline";
  EXPECT_TRUE(noChildLeft());
  remove(path.c_str());
}

// A claim of a picture that fills the child's memory exactly is taken (the parent asks
// for a buffer); one pixel more, and it is refused before the parent allocates.
struct Claim {
  const char* name;
  int32_t width, height;
  bool taken;
};

void PrintTo(const Claim& claim, std::ostream* out) {
  *out << claim.name;
}

class ClaimedSize : public ::testing::TestWithParam<Claim> {};

TEST_P(ClaimedSize, IsTakenOnlyWithinTheChildsMemory) {
  const Claim claim = GetParam();
  int askedWidth = 0;
  ChildInlet refusing;
  refusing.destination = [&](int w, int, int) -> unsigned char* {
    askedWidth = w;
    return nullptr;  // the buffer is refused: the decode ends here either way
  };
  const ChildTask sendClaim = [](const std::string& request, ChildOutlet&) {
    const Claim claim = valueOf<Claim>(request);
    const Envelope message = {0, claim.width, claim.height, 32, {}};
    if (write(childChannelFd, &message, sizeof message) == ssize_t(sizeof message))
      pause();  // outside the allow-list: ends the child if the parent has not
    return ofDecodeEnd::refused;
  };
  const ofDecodeReport report = runInNewChild({sendClaim, bytesOf(claim)}, testLimits(), refusing);
  EXPECT_EQ(askedWidth != 0, claim.taken) << ofDescribeDecode(report);
  EXPECT_EQ(report.end, ofDecodeEnd::refused) << ofDescribeDecode(report);
  EXPECT_TRUE(noChildLeft());
}

// The test's child may take 64 MiB: 4096 by 4096 pixels of 32 bits.
INSTANTIATE_TEST_SUITE_P(Table, ClaimedSize,
                         ::testing::Values(Claim{"FillingTheChildsMemory", 4096, 4096, true},
                                           Claim{"OneRowBeyond", 4096, 4097, false},
                                           Claim{"TwiceTheChildsMemory", 4096, 8192, false}),
                         [](const ::testing::TestParamInfo<Claim>& info) { return std::string(info.param.name); });

// A child that announces a picture, sends part of it and exits as if it had decoded gives
// no picture: the load fails, and the destination's part-filled buffer is not taken.
TEST(Confinement, APictureThatArrivesShortIsAFailedLoad) {
  Received received;
  const Action sendHalf = [] {
    const Envelope message = {0, 2, 1, 24, {}};
    const unsigned char half[3] = {1, 2, 3};
    if (write(childChannelFd, &message, sizeof message) == ssize_t(sizeof message) &&
        write(childChannelFd, half, sizeof half) == ssize_t(sizeof half))
      _exit(0);  // the status of a child that decoded
  };
  const ofDecodeReport report = runInNewChild(actionWork(sendHalf), testLimits(), received.inlet());
  EXPECT_EQ(received.width, 2) << "the child's announcement never reached the parent";
  EXPECT_EQ(report.end, ofDecodeEnd::refused) << ofDescribeDecode(report);
}

// The parent takes only the kind of message it asked for: a child that answers where
// pixels were asked for, or sends pixels where an answer was, is refused, and nothing it
// was not asked for is written anywhere.
TEST(Confinement, AMessageOfAnotherKindThanAskedIsRefused) {
  struct Unasked {
    const char* name;
    Envelope envelope;    // answer size, width, height, bits
    bool askAnAnswer;     // the parent asks an answer (else pixels)
  };
  for (const Unasked& c : {Unasked{"an answer where pixels were asked", {48, 0, 0, 0, {}}, false},
                           Unasked{"pixels where an answer was asked", {0, 4, 4, 24, {}}, true},
                           Unasked{"an answer of another size", {16, 0, 0, 0, {}}, true},
                           Unasked{"pixels after the answer asked", {32, 4, 4, 24, {}}, true}}) {
    SCOPED_TRACE(c.name);
    Received pixels;
    unsigned char answer[32] = {};
    ChildInlet inlet = pixels.inlet();
    if (c.askAnAnswer) {
      inlet = ChildInlet();
      inlet.answer = answer;
      inlet.answerSize = sizeof answer;
    }
    const ChildTask sendUnasked = [](const std::string& request, ChildOutlet&) {
      const Envelope envelope = valueOf<Envelope>(request);
      unsigned char body[64];
      memset(body, 0xAB, sizeof body);
      if (write(childChannelFd, &envelope, sizeof envelope) == ssize_t(sizeof envelope) &&
          write(childChannelFd, body, sizeof body) == ssize_t(sizeof body))
        _exit(0);  // the status of a child that decoded
      return ofDecodeEnd::refused;
    };
    const ofDecodeReport report = runInNewChild({sendUnasked, bytesOf(c.envelope)}, testLimits(), inlet);
    EXPECT_EQ(report.end, ofDecodeEnd::refused) << ofDescribeDecode(report);
    EXPECT_EQ(pixels.width, 0) << "the parent took pixels it did not ask for";
    // An answer of the size asked is taken as it comes; the decode still fails.
    if (size_t(c.envelope.answerSize) != sizeof answer) {
      EXPECT_EQ(answer[0], 0) << "the parent took an answer it did not ask for";
    }
  }
}

// ---------------------------------------------------------------- how a child starts and is handed its work

// A waiting child is confined (no new privileges, its filter loaded) before any work
// reaches it, and named for what it does; the tables above show what its filter and limits
// then stop.
TEST(ChildPool, TheWaitingChildIsConfinedBeforeItIsHandedAnyWork) {
  testChildren.end();
  // The first run starts a child for its work and, while it works, the next.
  ASSERT_EQ(attemptInChild([] {}, Through::waitingChild).end, ofDecodeEnd::refused);
  const pid_t waiting = testChildren.waiting();
  ASSERT_NE(waiting, 0);
  EXPECT_TRUE(eventually([&] { return statusLine(waiting, "Seccomp") == "Seccomp:\t2"; }))
      << "the waiting child has no filter: " << statusLine(waiting, "Seccomp");
  EXPECT_EQ(statusLine(waiting, "NoNewPrivs"), "NoNewPrivs:\t1");
  EXPECT_EQ(statusLine(waiting, "Name"), "Name:\tpicture-decoder") << "named as the program is";
  EXPECT_EQ(testChildren.waiting(), waiting) << "it was handed no work";
}

// A task that sends the pid of the process that does it, as a picture of four grey pixels.
static ofDecodeEnd sendOwnPid(const std::string&, ChildOutlet& outlet) {
  unsigned char* bytes = outlet.reserve(int(sizeof(pid_t)), 1, 8);
  if (bytes == nullptr) return ofDecodeEnd::refused;
  const pid_t self = getpid();
  memcpy(bytes, &self, sizeof self);
  return ofDecodeEnd::decoded;
}

// The work is done by the child that was waiting for it, and another waits after.
TEST(ChildPool, TheWaitingChildDoesTheWorkAndTheNextWaits) {
  ChildPool pool;
  Received first, second;
  ASSERT_EQ(pool.run({sendOwnPid, ""}, testLimits(), first.inlet(), 0).end, ofDecodeEnd::decoded);
  const pid_t waiting = pool.waiting();
  ASSERT_NE(waiting, 0);
  const ofDecodeReport report = pool.run({sendOwnPid, ""}, testLimits(), second.inlet(), 0);
  ASSERT_EQ(report.end, ofDecodeEnd::decoded) << ofDescribeDecode(report);
  pid_t worker = 0;
  memcpy(&worker, second.bytes.data(), sizeof worker);
  EXPECT_EQ(worker, waiting);
  EXPECT_NE(pool.waiting(), 0);
  EXPECT_NE(pool.waiting(), waiting);
  const std::vector<pid_t> children = childrenOf(getpid());
  EXPECT_EQ(std::count(children.begin(), children.end(), waiting), 0) << "the child that worked was not reaped";
  EXPECT_TRUE(pool.end());
  EXPECT_EQ(pool.waiting(), 0);
}

// A pool with no child waiting (ended, its child dismissed as before a frame, or its child
// gone) starts one at once, and the work ends there as it ends in a waiting child: decoded,
// crashed, stopped by its filter, ended at its deadline. A dismissed child is reaped on the way.
TEST(ChildPool, EmptiedItStartsAChildAtOnceWithTheSameEnds) {
  struct Case {
    const char* name;
    ChildWork work;
    ofDecodeEnd end;
    int signal;  // the one it must end by; 0: any
  };
  const Case cases[] = {
      {"decodes", {sendOwnPid, ""}, ofDecodeEnd::decoded, 0},
      // A sanitizer reports a fault and exits with a status of its own: a crash either way.
      {"crashes", actionWork([] { kill(getpid(), SIGSEGV); }), ofDecodeEnd::crashed, 0},
      {"makes a socket", actionWork([] { socket(AF_UNIX, SOCK_STREAM, 0); }), ofDecodeEnd::crashed, SIGSYS},
      {"spins", actionWork([] {
         for (volatile unsigned long i = 0;; i++) {
         }
       }),
       ofDecodeEnd::timedOut, 0},
  };
  enum class Emptied { ended, dismissed, childKilled };
  const std::pair<Emptied, const char*> ways[] = {{Emptied::ended, "the pool ended"},
                                                  {Emptied::dismissed, "its waiting child dismissed"},
                                                  {Emptied::childKilled, "its waiting child killed"}};
  for (const Case& c : cases) {
    for (const auto& [way, wayName] : ways) {
      SCOPED_TRACE(std::string(c.name) + ", " + wayName);
      attemptInChild([] {}, Through::waitingChild);
      const pid_t waited = testChildren.waiting();
      ASSERT_NE(waited, 0);
      if (way == Emptied::childKilled) {
        kill(waited, SIGKILL);
        ASSERT_TRUE(eventually([&] { return statusLine(waited, "State").find("Z") != std::string::npos; }));
      } else if (way == Emptied::dismissed) {
        testChildren.dismiss();
      } else {
        testChildren.end();
      }
      Received received;
      const ofDecodeReport report = runThrough(Through::waitingChild, c.work, testLimits(2), received.inlet());
      EXPECT_EQ(report.end, c.end) << ofDescribeDecode(report);
      if (c.signal != 0) {
        EXPECT_EQ(report.signal, c.signal) << ofDescribeDecode(report);
      }
      EXPECT_TRUE(noChildLeft());
    }
  }
}

// A waiting child dismissed, as the frame loop does before each frame, is killed at once and
// left for the pool to reap: the program does not wait while the kernel takes its memory
// down. A later dismissal reaps it once it is gone.
TEST(ChildPool, ADismissedChildIsKilledAtOnceAndReapedOnceGone) {
  ChildPool pool;
  ASSERT_EQ(pool.run({sendOwnPid, ""}, testLimits(), Received().inlet(), 0).end, ofDecodeEnd::decoded);
  const pid_t dismissed = pool.waiting();
  ASSERT_NE(dismissed, 0);
  pool.dismiss();
  EXPECT_EQ(pool.waiting(), 0);
  // Ended, and still this process's child until the pool reaps it.
  ASSERT_TRUE(eventually([&] { return statusLine(dismissed, "State").find("Z") != std::string::npos; }))
      << "the dismissed child was not killed";
  pool.dismiss();
  const std::vector<pid_t> children = childrenOf(getpid());
  EXPECT_EQ(std::count(children.begin(), children.end(), dismissed), 0) << "the dismissed child was not reaped";
  EXPECT_FALSE(pool.end());
}

// A load is decoded by the child that waited for it: the one waiting before is gone after,
// and another waits.
TEST(ChildPool, EachLoadTakesTheWaitingChild) {
  InspectableImage image;
  image.setUseTexture(false);
  ASSERT_TRUE(image.loadImage(fixture("rgb24.png")));
  const pid_t waiting = waitingDecoder();
  ASSERT_NE(waiting, 0);
  ASSERT_TRUE(image.loadImage(fixture("rgba32.png")));
  EXPECT_NE(waitingDecoder(), 0);
  EXPECT_NE(waitingDecoder(), waiting);
  const std::vector<pid_t> children = childrenOf(getpid());
  EXPECT_EQ(std::count(children.begin(), children.end(), waiting), 0);
}

// What a waiting child made ready and then gave back, which it does when no work comes for
// a while: the most it held above what it holds after, watched from its confinement on
// (before, it still holds what it inherited) until that is at least `atLeast` bytes, or
// the deadline passes.
static size_t readyThenGivenBack(pid_t waiting, size_t atLeast) {
  if (!eventually([&] { return statusLine(waiting, "Seccomp") == "Seccomp:\t2"; })) return 0;
  size_t most = 0, now = 0;
  eventually(
      [&] {
        now = residentBytesOf(waiting);
        most = std::max(most, now);
        return now > 0 && most >= now + atLeast;
      },
      eventDeadlineSeconds, 5);
  return most - now;
}

// The memory a waiting child makes ready is faulted in while it waits, and given back when
// no work comes for a while.
TEST(ChildPool, GivesTheMemoryItMadeReadyBackWhenLeftWaiting) {
#if defined(OF_ADDRESS_SANITIZER)
  GTEST_SKIP() << "under AddressSanitizer the heap is the sanitizer's, and a child makes none ready";
#endif
  // The heap set up for pictures, as the first image does: the ready memory is the heap's.
  ofPreparePictureMemory();
  testChildren.end();
  const size_t ready = size_t(64) << 20;
  Received received;
  testChildren.run(actionWork([] {}), testLimits(), received.inlet(), ready);
  const pid_t waiting = testChildren.waiting();
  ASSERT_NE(waiting, 0);
  EXPECT_GE(readyThenGivenBack(waiting, ready - (size_t(8) << 20)), ready - (size_t(8) << 20));
}

// With little memory left, a waiting child makes ready no more than half of what remains
// once the program has made the last picture's texture, whatever that load needed: made
// ready beside the texture on a board of 1 GB, the memory was the viewer's undoing.
TEST(ChildPool, MakesReadyNoMoreThanTheMemoryLeftAllows) {
#if defined(OF_ADDRESS_SANITIZER)
  GTEST_SKIP() << "under AddressSanitizer the heap is the sanitizer's, and a child makes none ready";
#endif
  ofPreparePictureMemory();
  testChildren.end();
  const size_t lastLoad = size_t(256) << 20, texture = size_t(64) << 20, left = size_t(192) << 20;
  const size_t allowed = (left - texture) / 2;
  Received received;
  {
    const MemoryLeft little(left);
    testChildren.run(actionWork([] {}), testLimits(), received.inlet(), lastLoad, texture);
  }
  const pid_t waiting = testChildren.waiting();
  ASSERT_NE(waiting, 0);
  const size_t made = readyThenGivenBack(waiting, allowed - (size_t(8) << 20));
  EXPECT_GE(made, allowed - (size_t(8) << 20));
  EXPECT_LE(made, allowed + (size_t(8) << 20)) << "made ready " << made / 1024 << " KiB of " << lastLoad / 1024
                                               << " KiB asked";
}

// The limits a child reads when its work reaches it, as its answer.
struct SeenLimits {
  uint64_t cpuSeconds, addressSpace;
};

static ofDecodeEnd tellLimits(const std::string&, ChildOutlet& outlet) {
  rlimit cpu{}, addressSpace{};
  getrlimit(RLIMIT_CPU, &cpu);
  getrlimit(RLIMIT_AS, &addressSpace);
  const SeenLimits seen = {cpu.rlim_cur, addressSpace.rlim_cur};
  outlet.answer(&seen, sizeof seen);
  return ofDecodeEnd::decoded;
}

// A child's limits are in force before it can read its work: the program sets them once the
// child says it is ready, and only then sends the work. Asked of many children started at
// once, so that a work sent first would be read before its limits, somewhere.
TEST(ChildStart, TheLimitsAreInForceBeforeTheWorkIsRead) {
  const ofDecodeLimits limits = testLimits(10);
  for (int i = 0; i < 40; i++) {
    SCOPED_TRACE("child " + std::to_string(i));
    SeenLimits seen = {0, 0};
    ChildInlet inlet;
    inlet.answer = &seen;
    inlet.answerSize = sizeof seen;
    const ofDecodeReport report = runInNewChild({tellLimits, ""}, limits, inlet);
    ASSERT_EQ(report.end, ofDecodeEnd::decoded) << ofDescribeDecode(report);
    ASSERT_NE(seen.cpuSeconds, uint64_t(RLIM_INFINITY)) << "the work was read with no processor-time limit";
    ASSERT_LE(seen.cpuSeconds, uint64_t(limits.seconds) + 2);
#if !defined(OF_ADDRESS_SANITIZER)
    ASSERT_NE(seen.addressSpace, uint64_t(RLIM_INFINITY)) << "the work was read with no memory limit";
#endif
  }
}

// A child killed as the kernel kills for memory (SIGKILL), late in its processor time, is
// a memory end: the time it spent before its work reached it (starting, making memory
// ready) is not the work's. Here that is 2.6 s of a 3 s limit, spent before the work.
TEST(ChildStart, AMemoryEndNearTheDeadlineIsNoTimeOut) {
  StartedChild child;
  ASSERT_TRUE(startChild(child, [] {
    const auto start = std::chrono::steady_clock::now();
    clock_t spent = clock();
    while (double(clock() - spent) / CLOCKS_PER_SEC < 2.6 && secondsSince(start) < 60) {
    }
    return true;
  }));
  // The deadline counts from the child's ready word, not from its long start.
  pollfd ready = {child.channel.fd, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 60000), 1) << "the child never said it was ready";
  ofDecodeLimits limits = testLimits(3);
  const ofDecodeReport report = runInStartedChild(child, actionWork([] { kill(getpid(), SIGKILL); }), limits,
                                                  Received().inlet(), Clock::now());
  EXPECT_EQ(report.end, ofDecodeEnd::outOfMemory) << ofDescribeDecode(report);
  EXPECT_TRUE(noChildLeft());
}

// The processor time a process has spent, in clock ticks; 0 once it is gone.
static long processorTicksOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // Past the name in brackets, which may hold spaces: the state is the third field, and
  // user and system time the fourteenth and fifteenth.
  const size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  std::istringstream fields(line.substr(nameEnd + 2));
  std::string field;
  long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; i++) {
    if (i == 14) user = atol(field.c_str());
    if (i == 15) system = atol(field.c_str());
  }
  return user + system;
}

// A child at work ends with the program, however the program ends: killed outright
// (SIGKILL), the program closes nothing in time, and only the child's own bond to it ends
// the child.
TEST(ChildStart, AChildAtWorkEndsWhenTheProgramIsKilled) {
  // The program's orphan comes to this test, which reaps it: none is left to the machine.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int pids[2];
  ASSERT_EQ(pipe(pids), 0);
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // The program: starts a child, says its pid, and waits on a work that spins.
    StartedChild child;
    if (!startChild(child)) _exit(1);
    if (write(pids[1], &child.pid, sizeof child.pid) != ssize_t(sizeof child.pid)) _exit(1);
    runInStartedChild(child, actionWork([] {
                        for (volatile unsigned long i = 0;; i++) {
                        }
                      }),
                      testLimits(120), Received().inlet(), Clock::now());
    _exit(0);
  }
  close(pids[1]);
  pid_t worker = 0;
  const bool told = read(pids[0], &worker, sizeof worker) == ssize_t(sizeof worker);
  close(pids[0]);
  // At work, spinning: a child that waits for its work spends no processor time.
  ASSERT_TRUE(told);
  ASSERT_TRUE(eventually([&] { return processorTicksOf(worker) >= sysconf(_SC_CLK_TCK) / 5; }))
      << "the child never set to work";
  kill(program, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  const bool ended = eventually([&] { return waitpid(worker, nullptr, WNOHANG) == worker; });
  if (!ended) {  // a child that outlived the program goes now, as the test ends
    kill(worker, SIGKILL);
    waitpid(worker, nullptr, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(ended) << "the child outlived the program that started it";
}

// How a program ends: on its own, or by a signal (0: exits).
struct ProgramEnding {
  const char* name;
  int signal;
};

void PrintTo(const ProgramEnding& ending, std::ostream* out) {
  *out << ending.name;
}

class WaitingChildAtTheProgramsEnd : public ::testing::TestWithParam<ProgramEnding> {};

// A child left waiting ends with the program however the program ends: on its exit, or
// killed by a signal that closes nothing in time.
TEST_P(WaitingChildAtTheProgramsEnd, EndsWithIt) {
  // The program's orphan comes to this test, which reaps it: none is left to the machine.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int pids[2], told[2];
  ASSERT_EQ(pipe(pids), 0);
  ASSERT_EQ(pipe(told), 0);
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // The program: a load leaves a child waiting; it says its pid, then waits to be told to exit.
    const rlimit noCores = {0, 0};
    setrlimit(RLIMIT_CORE, &noCores);
    static ChildPool pool;
    pool.run(actionWork([] {}), testLimits(), Received().inlet(), 0);
    const pid_t waiting = pool.waiting();
    char go = 0;
    if (write(pids[1], &waiting, sizeof waiting) != ssize_t(sizeof waiting) || read(told[0], &go, 1) != 1) _exit(1);
    exit(0);
  }
  close(pids[1]);
  close(told[0]);
  pid_t waiting = 0;
  const bool heard = read(pids[0], &waiting, sizeof waiting) == ssize_t(sizeof waiting);
  close(pids[0]);
  // Confined and asleep: waiting for its work (a child still starting ends on its own when
  // its ready word finds no reader).
  const bool waits = heard && waiting != 0 && eventually([&] {
    return statusLine(waiting, "Seccomp").find('2') != std::string::npos &&
           statusLine(waiting, "State").find('S') != std::string::npos;
  });
  if (GetParam().signal != 0)
    kill(program, GetParam().signal);
  else
    EXPECT_EQ(write(told[1], "x", 1), 1);
  close(told[1]);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  // Reaped here, or by the program as it exited.
  const bool ended = heard && waiting != 0 && eventually([&] {
    return waitpid(waiting, nullptr, WNOHANG) == waiting || (kill(waiting, 0) < 0 && errno == ESRCH);
  });
  if (heard && waiting != 0 && !ended) {  // a child that outlived the program goes now, as the test ends
    kill(waiting, SIGKILL);
    waitpid(waiting, nullptr, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(waits) << "the program left no child waiting";
  EXPECT_TRUE(ended) << "the waiting child outlived the program";
}

INSTANTIATE_TEST_SUITE_P(Table, WaitingChildAtTheProgramsEnd,
                         ::testing::Values(ProgramEnding{"Exits", 0}, ProgramEnding{"Killed", SIGKILL},
                                           ProgramEnding{"Crashes", SIGSEGV}),
                         [](const ::testing::TestParamInfo<ProgramEnding>& info) { return std::string(info.param.name); });

// A child whose preparation fails (a library its work needs that cannot be loaded) ends
// not started, and the report says what could not be had.
TEST(ChildStart, AChildWhosePreparationFailsSaysSo) {
  Received received;
  const ofDecodeReport report = runInNewChild(actionWork([] {}), testLimits(), received.inlet(), [] { return false; });
  EXPECT_EQ(report.end, ofDecodeEnd::notStarted);
  EXPECT_EQ(ofDescribeDecode(report), "what the decoder needs could not be loaded");
  EXPECT_TRUE(noChildLeft());
}

// The rest of the runtime reaches the room through its one door, and the decoders through
// theirs: no file outside the room includes another of its headers but the decoders, which
// take a task's work and outlet from it; no file outside the decoders includes theirs but
// the room, which runs them.
TEST(Confinement, TheRoomIsReachedThroughOneHeader) {
  std::set<std::string> included;
  int files = 0;
  for (const char* folder : {"app", "events", "graphics", "utils", "src", "deploy", "examples"}) {
    const std::string root = std::string(SOURCE_TREE) + "/" + folder;
    ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const std::string path = entry.path().string();
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      const bool inRoom = path.find("/graphics/confinement/") != std::string::npos;
      const bool inDecoders = path.find("/graphics/decoders/") != std::string::npos;
      files++;
      std::ifstream in(path);
      std::string line;
      while (std::getline(in, line)) {
        for (const std::string folder : {"confinement/", "decoders/"}) {
          const std::string include = "#include \"" + folder;
          const size_t at = line.find(include);
          if (at == std::string::npos || (folder == "confinement/" ? inRoom : inDecoders || inRoom)) continue;
          const size_t name = at + include.size();
          const std::string header = line.substr(name, line.find('"', name) - name);
          const bool taskInterface = inDecoders && (header == "childWork.h" || header == "childOutlet.h");
          if (header != "confinement.h" && !taskInterface) included.insert(folder + header + " (" + path + ")");
        }
      }
    }
  }
  EXPECT_GT(files, 20);
  for (const std::string& header : included) ADD_FAILURE() << "entered by " << header;
}

// ---------------------------------------------------------------- agreement

// Every picture made for the tests decodes to the same bytes in a confined child as the
// same decoding does in this process, and one whose header gives its size arrives as that
// foretells (the buffer a load makes ready for it while the child decodes).
TEST(Confinement, EveryFixtureDecodesTheSameConfinedAsInTheProgram) {
  InspectableImage image;
  image.setUseTexture(false);
  int compared = 0, foretold = 0;
  DIR* folder = opendir(FIXTURES);
  ASSERT_NE(folder, nullptr);
  while (dirent* entry = readdir(folder)) {
    const std::string path = std::string(FIXTURES) + "/" + entry->d_name;
    if (entry->d_type != DT_REG || std::string(entry->d_name) == "made") continue;
    const ofPictureCheck check = ofCheckPicture(path, false);
    const FREE_IMAGE_FORMAT format = check.format;

    ChildOutlet outlet;
    const ofDecodeEnd here = decodePictureInto(path, format, nullptr, true, outlet);
    if (here == ofDecodeEnd::decoded && check.sized()) {
      const ExpectedPixels expected = expectedPixels(check.shape, fitToTextures(check.shape, format, nullptr));
      EXPECT_EQ(expected.width, outlet.width) << entry->d_name;
      EXPECT_EQ(expected.height, outlet.height) << entry->d_name;
      EXPECT_EQ(expected.bitsPerPixel, outlet.bitsPerPixel) << entry->d_name;
      foretold++;
    }
    const bool loaded = image.loadImage(path);
    EXPECT_EQ(loaded, here == ofDecodeEnd::decoded) << entry->d_name;
    if (loaded && here == ofDecodeEnd::decoded) {
      EXPECT_EQ(image.width, outlet.width) << entry->d_name;
      EXPECT_EQ(image.height, outlet.height) << entry->d_name;
      EXPECT_EQ(image.bpp, outlet.bitsPerPixel) << entry->d_name;
      EXPECT_TRUE(image.bytes() == std::vector<unsigned char>(outlet.bytes(), outlet.bytes() + outlet.pictureBytes()))
          << entry->d_name;
      compared++;
    }
  }
  closedir(folder);
  EXPECT_GE(compared, 40) << "fewer pictures than the fixtures make";
  EXPECT_GE(foretold, 30) << "fewer pictures sized by their headers than the fixtures make";
}
