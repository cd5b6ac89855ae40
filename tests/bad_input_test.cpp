// Bad, hostile and extreme pictures, through loadImage and through the real program:
// nothing crashes or hangs, a load either fails cleanly or gives the right picture, a
// failure leaves the earlier picture intact and drawable and costs little memory. Each
// case prints what the attempt cost.

#include "child_process.h"
#include "file_tree.h"
#include "gl_test.h"
#include "inspectable_image.h"
#include "memory_left.h"
#include "ofAppRunner.h"
#include "ofImage.h"
#include "picture_files.h"
#include "sparse_pictures.h"
#include "viewer_show.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

static std::string scratch(const std::string& name) {
  return testing::TempDir() + "vitrine-bad-" + name;
}

// Wider than the textures of any OpenGL implementation today (32768 at most; Mesa's 16384).
static const int widerThanAnyTexture = 40000;

// With a texture, a picture larger than the textures is loaded scaled to fit them, and
// most files declaring many gigabytes then fit this 24 GiB machine: decoding them would
// take most of its memory for minutes. Those loads are checked as on a display of 4 GiB,
// the small board the fit is for (MemoryLeft).
static const size_t smallDisplayBytes = size_t(4) << 30;

// What a bad input should give.
enum class Outcome {
  fails,          // false, the earlier picture intact
  loadsTheRight,  // true, and the picture is what the file holds
};

struct BadInput {
  const char* name;
  std::function<std::string()> make;  // writes the file, returns its path
  Outcome withTexture;
  Outcome withoutTexture;
  std::function<void(const unsigned char* pixels, int w, int h)> checkPicture;  // for pictures that load
  bool hostile = false;  // a small file made to take the decoder's time or memory: the check refuses it
  const char* refusal = "";  // for those, what the check says of it, whatever the machine's memory
};

static std::string truncatedJpeg() {
  const std::string path = scratch("truncated.jpg");
  writeTruncatedCopy(std::string(SAMPLE_DATA) + "/vistal1.jpg", path, 0.4);
  return path;
}

static std::string truncatedPng() {
  const std::string path = scratch("truncated.png");
  writeTruncatedCopy(fixture("wide641.png"), path, 0.5);
  return path;
}

static std::string directoryNamedLikeAPicture() {
  const std::string path = scratch("directory.jpg");
  mkdir(path.c_str(), 0700);
  return path;
}

static std::string emptyFile() {
  const std::string path = scratch("empty.jpg");
  fclose(fopen(path.c_str(), "wb"));
  return path;
}

static std::string over2GiB() {
  const std::string path = scratch("30000x30000.jpg");
  // Written under another name and renamed when whole: an interrupted run leaves no
  // partial file behind to be taken for the picture.
  struct stat existing;
  if (stat(path.c_str(), &existing) != 0) {
    const std::string partial = path + ".partial";
    writeSolidJpeg(partial, 30000, 30000, 10, 200, 60);
    if (rename(partial.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + partial);
  }
  return path;
}

static std::string namedPipe() {
  const std::string path = scratch("pipe.jpg");
  unlink(path.c_str());
  if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make the pipe " + path);
  return path;
}

// A device under a picture's name: a link to one that never runs dry.
static std::string device() {
  const std::string path = scratch("device.jpg");
  unlink(path.c_str());
  if (symlink("/dev/zero", path.c_str()) != 0) throw std::runtime_error("cannot link " + path);
  return path;
}

static std::string unixSocket() {
  const std::string path = scratch("socket.jpg");
  unlink(path.c_str());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(listening);
  if (!bound) throw std::runtime_error("cannot bind " + path);
  return path;
}

static std::string linkToAPicture() {
  const std::string path = scratch("link-to-rgba32.png");
  unlink(path.c_str());
  if (symlink(fixture("rgba32.png").c_str(), path.c_str()) != 0) throw std::runtime_error("cannot link " + path);
  return path;
}

// A file written by fixtures/make_hostile_pictures.cpp. Each fails with and without a
// texture, refused by the check whatever the machine's memory: it declares more pixels
// than its bytes can hold, a PNG chunk longer than the file, more JPEG scans than are ever
// written, fewer X bitmap rows than it declares, or (found by fuzzing) a structure the
// decoder reads past its end without end or past its own buffers.
static BadInput hostile(const char* name, const char* file, const char* refusal) {
  return {name, [file] { return fixture(std::string("hostile/") + file); }, Outcome::fails, Outcome::fails, nullptr,
          true, refusal};
}

// A file that passes every check and takes the decoder down (fixtures/decoder-faults/):
// its load fails in the confined child, as any other failed load.
static BadInput decoderFault(const char* name, const char* file, Outcome outcome = Outcome::fails) {
  return {name, [file] { return fixture(std::string("decoder-faults/") + file); }, outcome, outcome, nullptr};
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator leaves red zones around each block: the ICO decoder's write
// past its buffer lands in one unseen (the decoder is not instrumented), glibc's check of
// its heap is not there to abort, and the decoder gives the 16x12 picture it made.
static const Outcome heapBreakingIco = Outcome::loadsTheRight;
#else
static const Outcome heapBreakingIco = Outcome::fails;
#endif

static std::string widerThanTextures() {
  const std::string path = scratch("wider-than-textures.jpg");
  writeSolidJpeg(path, widerThanAnyTexture, 2, 10, 200, 60);
  return path;
}

// A solid picture of (10, 200, 60), as far as JPEG keeps it.
static void solidGreen(const unsigned char* p, int w, int h) {
  const size_t last = (size_t(w) * size_t(h) - 1) * 3;
  for (size_t at : {size_t(0), last / 2 / 3 * 3, last}) {
    EXPECT_NEAR(p[at], 10, 3);
    EXPECT_NEAR(p[at + 1], 200, 3);
    EXPECT_NEAR(p[at + 2], 60, 3);
  }
}

static const BadInput fixedBadInputs[] = {
    {"ZeroByteFile", emptyFile, Outcome::fails, Outcome::fails, nullptr},
    {"TruncatedJpeg", truncatedJpeg, Outcome::loadsTheRight, Outcome::loadsTheRight,
     [](const unsigned char* p, int w, int h) {
       // The decoder keeps what it read: the top rows are the picture's white frame and blue.
       EXPECT_EQ(w, 1024);
       EXPECT_EQ(h, 768);
       EXPECT_NEAR(p[(100 * 1024 + 500) * 3 + 2], 190, 12);
     }},
    {"TruncatedPng", truncatedPng, Outcome::fails, Outcome::fails, nullptr},
    {"DirectoryWithAPictureName", directoryNamedLikeAPicture, Outcome::fails, Outcome::fails, nullptr},
    {"TextNamedJpg", [] { return fixture("text.jpg"); }, Outcome::fails, Outcome::fails, nullptr},
    hostile("PngDeclaring100000x100000", "png-100000x100000.png",
            "declares 100000x100000 pixels, which 68 bytes of PNG cannot hold"),
    hostile("JpegDeclaring65500x65500", "jpeg-65500x65500.jpg",
            "declares 65500x65500 pixels, which 655 bytes of JPEG cannot hold"),
    hostile("ProgressiveJpegDeclaring65500x65500", "jpeg-progressive-65500x65500.jpg",
            "declares 65500x65500 pixels, which 530 bytes of JPEG cannot hold"),
    hostile("FaxTiffDeclaring60000x60000", "tiff-fax-60000x60000.tif",
            "declares 60000x60000 pixels, which 126 bytes of TIFF cannot hold"),
    hostile("RunLengthBmpDeclaring60000x60000", "bmp-rle-60000x60000.bmp",
            "declares 60000x60000 pixels, more than 1082 bytes of BMP are given to decode"),
    // JPEG XL codes a flat picture in almost nothing: its few bytes bound the work instead.
    {"JpegXlDeclaring2To30Square", [] { return fixture("jxl/huge-claim.jxl"); }, Outcome::fails, Outcome::fails,
     nullptr, true, "declares 1073741824x1073741824 pixels, more than 23 bytes of JPEG XL are given to decode"},
    hostile("RunLengthTargaDeclaring60000x60000", "tga-rle-60000x60000.tga",
            "declares 60000x60000 pixels, which 23 bytes of TARGA cannot hold"),
    hostile("SunRaster8MillionHigh", "ras-16x8000000.ras",
            "declares 16x8000000 pixels, which 35 bytes of RAS cannot hold"),
    hostile("RgbaPngDeclaring60000x60000", "png-60000x60000-rgba.png",
            "declares 60000x60000 pixels, which 68 bytes of PNG cannot hold"),
    hostile("RgbaTiffDeclaring60000x60000", "tiff-60000x60000-rgba.tif",
            "declares 60000x60000 pixels, which 170 bytes of TIFF cannot hold"),
    hostile("Bmp32Declaring60000x60000", "bmp-60000x60000-32bit.bmp",
            "declares 60000x60000 pixels, which 70 bytes of BMP cannot hold"),
    hostile("GifDeclaring65535x65535", "gif-65535x65535.gif",
            "declares 65535x65535 pixels, which 799 bytes of GIF cannot hold"),
    hostile("WbmpDeclaring65535x65535", "wbmp-65535x65535.wbmp",
            "declares 65535x65535 pixels, which 24 bytes of WBMP cannot hold"),
    hostile("PngChunkLongerThanTheFile", "png-chunk-longer-than-the-file.png",
            "its structure would make the decoder work without end"),
    hostile("RgbaDdsDeclaring65535x65535", "dds-65535x65535-rgba.dds",
            "declares 65535x65535 pixels, which 144 bytes of DDS cannot hold"),
    hostile("Dxt1DdsDeclaring65535x65535", "dds-65535x65535-dxt1.dds",
            "declares 65532x65532 pixels, which 144 bytes of DDS cannot hold"),
    hostile("RgbaSgiDeclaring65535x65535", "sgi-65535x65535-rgba.sgi",
            "declares 65535x65535 pixels, which 528 bytes of SGI cannot hold"),
    hostile("RunLengthSgiDeclaring65535x65535", "sgi-65535x65535-rgba-rle.sgi",
            "declares 65535x65535 pixels, which 528 bytes of SGI cannot hold"),
    hostile("IffDeclaring65535x65535", "iff-65535x65535-24bit.iff",
            "declares 65535x65535 pixels, which 64 bytes of IFF cannot hold"),
    hostile("PictSpanningThePlane", "pict-65535x65535-32bit.pict",
            "declares 65535x65535 pixels, which 625 bytes of PICT cannot hold"),
    hostile("XbmDeclaring200000x200000", "xbm-200000x200000.xbm", "a header the decoder refuses or never finishes"),
    hostile("XbmMissingRows", "xbm-missing-rows.xbm", "a header the decoder refuses or never finishes"),
    hostile("J2kDeclaring65535x65535", "j2k-65535x65535.j2k",
            "declares 65535x65535 pixels, more than 87 bytes of J2K are given to decode"),
    hostile("Jp2Declaring65535x65535", "jp2-65535x65535.jp2",
            "declares 65535x65535 pixels, more than 172 bytes of JP2 are given to decode"),
    hostile("MngDeclaring65535x65535", "mng-65535x65535-rgba.mng",
            "declares 65535x65535 pixels, which 120 bytes of MNG cannot hold"),
    hostile("JpegOf3000Scans", "jpeg-3000-scans.jpg", "its structure would make the decoder work without end"),
    hostile("MngChunkLengthAlone", "mng-chunk-length-alone.mng",
            "its structure would make the decoder work without end"),
    hostile("MngWithoutAnImage", "mng-without-an-image.mng", "a header the decoder refuses or never finishes"),
    hostile("IffChunkPastTheEnd", "iff-chunk-past-the-end.iff", "a header the decoder refuses or never finishes"),
    hostile("PictRowLongerThanItsRow", "pict-row-longer-than-its-row.pict",
            "a header the decoder refuses or never finishes"),
    hostile("PictDirectRowLongerThanItsRow", "pict-direct-row-longer-than-its-row.pict",
            "a header the decoder refuses or never finishes"),
    {"HeicDeclaring65535x65535", [] { return fixture("heif/declares-65535x65535.heic"); }, Outcome::fails,
     Outcome::fails, nullptr, true, "a header the decoder refuses or never finishes"},
    {"HeicCutShort", [] { return fixture("heif/cut-short.heic"); }, Outcome::fails, Outcome::fails, nullptr},
    {"HeicBoxPastTheEnd", [] { return fixture("heif/box-past-the-end.heic"); }, Outcome::fails, Outcome::fails,
     nullptr},
    decoderFault("PsdTheDecoderOverrunsABufferOn", "psd-overruns-its-buffer.psd"),
    decoderFault("IconTheDecoderBreaksItsHeapOn", "ico-breaks-the-heap.ico", heapBreakingIco),
    decoderFault("PsdTheDecoderAllocatesWithoutBoundFor", "psd-allocates-without-bound.psd"),
    decoderFault("ExrWhoseHeaderTheDecoderNeverFinishes", "exr-header-never-finishes.exr"),
    {"NamedPipe", namedPipe, Outcome::fails, Outcome::fails, nullptr},
    {"Device", device, Outcome::fails, Outcome::fails, nullptr},
    {"Socket", unixSocket, Outcome::fails, Outcome::fails, nullptr},
    {"LinkToAPicture", linkToAPicture, Outcome::loadsTheRight, Outcome::loadsTheRight,
     [](const unsigned char* p, int w, int h) {
       EXPECT_EQ(w * h, 6);
       EXPECT_EQ(p[0], 255);  // the top-left pixel: opaque red
       EXPECT_EQ(p[1], 0);
       EXPECT_EQ(p[3], 255);
     }},
    {"RgbBeyond2GiB", over2GiB, Outcome::loadsTheRight, Outcome::loadsTheRight,
     [](const unsigned char* p, int w, int h) {
       solidGreen(p, w, h);
       // Whole without a texture; with one, on the small display, at half the textures'
       // fit, which is all the memory there holds with its texture.
       const int half = ofTexture::largestSide() / 2;
       EXPECT_TRUE((w == 30000 && h == 30000) || (w == half && h == half)) << w << "x" << h;
     }},
    {"WiderThanTheLargestTexture", widerThanTextures, Outcome::loadsTheRight, Outcome::loadsTheRight,
     [](const unsigned char* p, int w, int h) {
       solidGreen(p, w, h);
       // Whole without a texture; with one, scaled to fit it.
       const bool whole = w == widerThanAnyTexture && h == 2, fitted = w == ofTexture::largestSide() && h == 1;
       EXPECT_TRUE(whole || fitted) << w << "x" << h;
     }},
    {"FloatTiff", [] { return fixture("greyfloat.tif"); }, Outcome::loadsTheRight, Outcome::loadsTheRight,
     [](const unsigned char* p, int w, int h) {
       EXPECT_EQ(w * h, 6);
       EXPECT_EQ(p[0], 54);  // red 255,0,0 as grey: 0.2126 in float, scaled
     }},
};

// The table above, and the heads followed by zeros to 64 MiB of support/sparse_pictures.cpp,
// each of which fails: the check reads no more than a header may take of them.
static std::vector<BadInput> badInputs() {
  std::vector<BadInput> inputs(std::begin(fixedBadInputs), std::end(fixedBadInputs));
  for (const SparsePicture& picture : sparsePictures())
    inputs.push_back({picture.name, [&picture] { return writeSparsePicture(picture, testing::TempDir()); },
                      Outcome::fails, Outcome::fails, nullptr});
  return inputs;
}

class BadInputs : public GlTest, public ::testing::WithParamInterface<BadInput> {};

TEST_F(GlTest, TheWidePictureIsWiderThanTheseTextures) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  EXPECT_LT(largest, widerThanAnyTexture);
  glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, &largest);
  EXPECT_LT(largest, widerThanAnyTexture);
}

// The process's peak resident memory so far (VmHWM), in bytes.
static size_t peakResident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return size_t(std::stoull(line.substr(6))) * 1024;
  throw std::runtime_error("no VmHWM in /proc/self/status");
}

// A failed load costs at most this much at its peak, the test process's own memory
// included: a small part of the gigabytes the hostile pictures declare.
static const size_t failedLoadPeak = size_t(1) << 30;

// Reports the cost of one attempt: its time and the process's peak resident memory so far.
static void reportCost(const char* name, const char* how, double seconds) {
  std::cout << "cost of " << name << " " << how << ": " << seconds << " s, peak resident "
            << peakResident() / (1024 * 1024) << " MiB" << std::endl;
}

static void expectPicture(InspectableImage& image, const BadInput& input) {
  ASSERT_TRUE(image.pixels().bAllocated);
  if (input.checkPicture) input.checkPicture(image.pixels().pixels, image.width, image.height);
}

TEST_P(BadInputs, LoadFailsCleanlyOrGivesTheRightPicture) {
  const BadInput& input = GetParam();
  const std::string path = input.make();

  for (bool useTexture : {true, false}) {
    SCOPED_TRACE(useTexture ? "with texture" : "without texture");
    InspectableImage image;
    image.setUseTexture(useTexture);
    ASSERT_TRUE(image.loadImage(fixture("rgb24.png")));
    const unsigned char* before = image.getPixels();

    const auto start = std::chrono::steady_clock::now();
    bool loaded;
    if (useTexture) {
      const MemoryLeft smallDisplay(smallDisplayBytes);
      loaded = image.loadImage(path);
    } else {
      loaded = image.loadImage(path);
    }
    reportCost(input.name, useTexture ? "with texture" : "without texture",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

    const Outcome expected = useTexture ? input.withTexture : input.withoutTexture;
    if (expected == Outcome::fails) {
      EXPECT_FALSE(loaded);
      EXPECT_LT(peakResident(), failedLoadPeak) << "the failed load took memory for what it declared";
      EXPECT_EQ(image.getPixels(), before);
      EXPECT_EQ(image.width, 3);
      EXPECT_EQ(image.bpp, 24);
      if (useTexture) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        image.draw(0, 0);
        EXPECT_TRUE(readPixel(2, 1).near({128, 64, 32}, 0)) << "the earlier picture still draws";
      }
    } else {
      ASSERT_TRUE(loaded);
      expectPicture(image, input);
    }
  }
}

// A machine with memory for any load the hostile files declare, scaled to fit this
// display's textures or whole.
static const size_t plentyOfMemory = size_t(64) << 30;

class HostileInputs : public GlTest, public ::testing::WithParamInterface<BadInput> {};

// Their own size gives them away, whatever the memory: the check refuses each before any
// decoder starts on it, as it would on a board of 1 GB.
TEST_P(HostileInputs, AreRefusedByTheCheckOnAMachineOfAnyMemory) {
  const BadInput& input = GetParam();
  const std::string path = input.make();
  const ofTextureLimit textures = ofTexture::limit();
  for (const ofTextureLimit* limit : {&textures, static_cast<const ofTextureLimit*>(nullptr)}) {
    SCOPED_TRACE(limit != nullptr ? "with a texture" : "without a texture");
    const auto start = std::chrono::steady_clock::now();
    const ofPictureCheck check = ofCheckPicture(path, limit, ofMemorySource{"/", plentyOfMemory});
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(check.allowsDecoding());
    EXPECT_EQ(check.whyRefused().rfind(input.refusal, 0), 0u) << check.whyRefused();
    if (check.sized()) {
      EXPECT_EQ(check.availableBytes, plentyOfMemory) << "the memory given was not the memory judged by";
      EXPECT_FALSE(check.plausible) << check.shape.width << "x" << check.shape.height << " in " << check.fileBytes
                                    << " bytes: " << check.whyRefused();
    }
    std::cout << input.name << " (" << ms << " ms): " << check.whyRefused() << std::endl;
  }
}

// A limit set on the process counts as its memory: a picture the machine could hold
// (600 MB at the load's peak) but the limit cannot is refused before it is decoded,
// and a small picture still loads under the same limit.
class ProcessMemoryLimit : public ::testing::TestWithParam<int> {};

TEST_P(ProcessMemoryLimit, RefusesFromTheHeaderWhatTheLimitCannotHold) {
  const int resource = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  if (resource == RLIMIT_AS) GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
#endif
  InspectableImage image;
  image.setUseTexture(false);
  ASSERT_TRUE(image.loadImage(fixture("rgb24.png")));

  // Room for the decoder's 300 MB bitmap, not for the pixel buffer beside it.
  size_t addressSpacePages = 0, residentPages = 0;
  std::ifstream("/proc/self/statm") >> addressSpacePages >> residentPages;
  rlimit original;
  ASSERT_EQ(getrlimit(resource, &original), 0);
  rlimit lowered = original;
  lowered.rlim_cur = (resource == RLIMIT_AS ? addressSpacePages : residentPages) * size_t(sysconf(_SC_PAGESIZE)) +
                     (size_t(450) << 20);
  ASSERT_EQ(setrlimit(resource, &lowered), 0);

  const size_t peakBefore = peakResident();
  const bool loadedDeclared = image.loadImage(fixture("hostile/png-10000x10000.png"));
  const size_t peakAfter = peakResident();
  const bool loadedSmall = image.loadImage(fixture("rgba32.png"));
  setrlimit(resource, &original);

  EXPECT_FALSE(loadedDeclared);
  EXPECT_LT(peakAfter - peakBefore, size_t(64) << 20) << "the decoder allocated for the declared picture";
  EXPECT_TRUE(loadedSmall);
  EXPECT_EQ(image.bpp, 32);
}

INSTANTIATE_TEST_SUITE_P(Limits, ProcessMemoryLimit, ::testing::Values(RLIMIT_AS, RLIMIT_RSS),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == RLIMIT_AS ? "AddressSpace" : "ResidentSet";
                         });

// What the machine and a service manager's control group leave decides whether a picture
// is decoded: the whole decision, read from a tree of the system's files under a scratch
// folder. The picture declares 10000x10000 RGB: a 300 MB bitmap and a 300 MB buffer at the
// load's peak.
struct MemoryScene {
  const char* name;
  const char* memAvailable;  // proc/meminfo's line
  const char* groupLimit;    // the service's memory.max
  bool decodes;
};

void PrintTo(const MemoryScene& scene, std::ostream* out) {
  *out << scene.name;
}

class MemoryLeftOnTheSystem : public ::testing::TestWithParam<MemoryScene> {};

TEST_P(MemoryLeftOnTheSystem, DecidesWhetherTheDeclaredPictureIsDecoded) {
  const MemoryScene& scene = GetParam();
  InspectableImage decoderStarted;
  const std::string root = scratch(std::string("system-") + scene.name);
  writeFileTree(root, {{"proc/meminfo", std::string("MemTotal: 25165824 kB\nMemAvailable: ") + scene.memAvailable},
                       {"proc/self/statm", "0 0 0 0 0 0 0"},
                       {"proc/self/cgroup", "0::/kiosk.service"},
                       {"sys/fs/cgroup/kiosk.service/memory.max", scene.groupLimit},
                       {"sys/fs/cgroup/kiosk.service/memory.current", "0"}});

  const ofPictureCheck check = ofCheckPicture(fixture("hostile/png-10000x10000.png"), false, ofMemorySource{root});
  ASSERT_TRUE(check.sized());
  EXPECT_EQ(check.allowsDecoding(), scene.decodes)
      << "peak " << check.loadPeakBytes << " bytes, " << check.availableBytes << " available";
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, MemoryLeftOnTheSystem,
    ::testing::Values(MemoryScene{"RoomEverywhere", "20000000 kB", "max", true},
                      MemoryScene{"TheGroupCannotHoldIt", "20000000 kB", "471859200", false},
                      MemoryScene{"TheGroupCanHoldIt", "20000000 kB", "1073741824", true},
                      MemoryScene{"TheMachineCannotHoldIt", "460800 kB", "max", false}),
    [](const ::testing::TestParamInfo<MemoryScene>& info) { return std::string(info.param.name); });

// The real program with the bad input in place of its second picture: it starts, cycles
// through three steps and ends with status 0, writing nothing. No window of the test's own
// here: the program's must be the only one on the screen.
class BadInputsInTheProgram : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputsInTheProgram, CyclesPastIt) {
  const BadInput& input = GetParam();
  const std::string path = input.make();
  const std::string show = scratch(std::string("show-") + input.name);
  ASSERT_EQ(system(("rm -rf '" + show + "' && mkdir -p '" + show + "/data' '" + show + "/a/b/c'").c_str()), 0);
  for (const ShowPicture& picture : showPictures) {
    const std::string from = showStartFolder() + "/../../../data/" + picture.file;
    ASSERT_EQ(system(("cp '" + from + "' '" + show + "/data/'").c_str()), 0);
  }
  const std::string second = show + "/data/vistal2.jpg";
  ASSERT_EQ(system(("rm '" + second + "' && ln -s '" + path + "' '" + second + "'").c_str()), 0);

  ASSERT_TRUE(waitForEmptyScreen());
  ChildOptions options;
  options.workingDirectory = show + "/a/b/c";
  options.timeoutSeconds = 120;
  options.whileRunning = [](int) {
    // The largest picture takes the program some seconds to decode before its first frame.
    ASSERT_TRUE(waitForWindow(90));
    ASSERT_TRUE(waitForPicture(0, 90));
    // Past the bad picture in one burst: what it shows, if anything, is the file's to say.
    xdotool(pointerTo(onScreen(600, 400)) + " click 1 click 1");
    EXPECT_TRUE(waitForPicture(2, 90));
    clickInWindow(600, 400);
    EXPECT_TRUE(waitForPicture(0, 90));
    xdotool("key Escape");
  };
  const auto start = std::chrono::steady_clock::now();
  ChildResult run;
  if (input.hostile) {
    // On this machine as it is: its memory would let most of them be decoded, and the
    // check refuses them all the same.
    run = runChild({VITRINE}, options);
    EXPECT_LT(size_t(run.peakResidentKiB) * 1024, size_t(512) << 20) << "the program took memory for what it declared";
  } else {
    const MemoryLeft smallDisplay(smallDisplayBytes);
    run = runChild({VITRINE}, options);
  }
  std::cout << "cost of " << input.name << " in the program: "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s, peak resident "
            << run.peakResidentKiB / 1024 << " MiB" << std::endl;
  EXPECT_TRUE(run.exited) << "signal " << run.signal << "\n" << run.errors;
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output, "");
}

void PrintTo(const BadInput& input, std::ostream* out) {
  *out << input.name;
}

static std::string caseName(const ::testing::TestParamInfo<BadInput>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputs, ::testing::ValuesIn(badInputs()), caseName);

static std::vector<BadInput> hostileInputs() {
  std::vector<BadInput> inputs;
  for (const BadInput& input : fixedBadInputs)
    if (input.hostile) inputs.push_back(input);
  return inputs;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInputs, ::testing::ValuesIn(hostileInputs()), caseName);

// A load the checks refuse is reported as refused by them, in their own words: what a
// program reads after the failed load names the check that stopped it, not a decoder that
// never ran. One file for each check that can refuse.
TEST_F(GlTest, ALoadTheChecksRefuseIsReportedInTheirOwnWords) {
  struct Refusal {
    std::string path;
    bool useTexture;
    std::string words;
    size_t displayBytes = smallDisplayBytes;
  };
  char largestSide[120];
  snprintf(largestSide, sizeof largestSide,
           "larger than this display's textures (%d pixels a side), and its load scaled to %dx%d needs ",
           ofTexture::largestSide(), ofTexture::largestSide(), ofTexture::largestSide());
  const std::string bigPhoto = over2GiB();
  const std::string text = scratch("words.txt");
  std::ofstream(text) << "no picture here\n";
  const Refusal refusals[] = {
      {directoryNamedLikeAPicture(), false, "not a regular file"},
      {text, false, "not a picture format FreeImage reads"},
      {fixture("hostile/png-chunk-longer-than-the-file.png"), false, "its structure would make the decoder work without end"},
      {fixture("hostile/xbm-missing-rows.xbm"), false, "a header the decoder refuses or never finishes"},
      {fixture("hostile/jpeg-65500x65500.jpg"), true, "declares 65500x65500 pixels, which 655 bytes of JPEG cannot hold"},
      {fixture("hostile/bmp-rle-60000x60000.bmp"), false,
       "declares 60000x60000 pixels, more than 1082 bytes of BMP are given to decode"},
      {fixture("heif/declares-65535x65535.heic"), false, "a header the decoder refuses or never finishes"},
      // Too large even at an eighth of the textures' fit for the memory left.
      {bigPhoto, true, largestSide, size_t(64) << 20},
      {bigPhoto, false, "its load needs "},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.path);
    ofImage image;
    image.setUseTexture(refusal.useTexture);
    const MemoryLeft smallDisplay(refusal.displayBytes);
    ASSERT_FALSE(image.loadImage(refusal.path));
    EXPECT_EQ(ofLastDecode().end, ofDecodeEnd::refusedByCheck);
    EXPECT_EQ(ofDescribeDecode(ofLastDecode()).rfind(refusal.words, 0), 0u) << ofDescribeDecode(ofLastDecode());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputsInTheProgram, ::testing::ValuesIn(badInputs()), caseName);
