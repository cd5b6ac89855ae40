// Data paths, power-of-two sizes and the clock's arithmetic.

#include "file_tree.h"
#include "ofMath.h"
#include "ofAvailableMemory.h"
#include "ofMath.h"
#include "ofPictureHeap.h"
#include "ofSanitizer.h"
#include "ofUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

struct DataPathCase {
  const char* name;
  const char* input;
  bool absolute;
  const char* workingDirectory;  // null: the working directory does not matter
  const char* expected;
};

class DataPath : public ::testing::TestWithParam<DataPathCase> {};

TEST_P(DataPath, ResolvesAgainstTheDataFolder) {
  const DataPathCase& c = GetParam();
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  if (c.workingDirectory != nullptr) {
    ASSERT_EQ(chdir(c.workingDirectory), 0) << c.workingDirectory;
  }

  const std::string input = c.input;
  const std::string resolved = ofToDataPath(input, c.absolute);

  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(resolved, c.expected);
  EXPECT_EQ(input, c.input) << "the caller's string is not changed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DataPath,
    ::testing::Values(
        DataPathCase{"BareName", "vistal1.jpg", false, nullptr, "../../../data/vistal1.jpg"},
        DataPathCase{"AlreadyInDataFolder", "../../../data/vistal1.jpg", false, nullptr, "../../../data/vistal1.jpg"},
        DataPathCase{"Absolute", "/srv/show/a.png", false, nullptr, "/srv/show/a.png"},
        DataPathCase{"DriveLetter", "C:/pictures/a.png", false, nullptr, "C:/pictures/a.png"},
        DataPathCase{"OneCharacter", "a", false, nullptr, "../../../data/a"},
        DataPathCase{"DataFolderWithoutSlash", "../../../data", false, nullptr, "../../../data/../../../data"},
        DataPathCase{"SubfolderNamedData", "data/a.png", false, nullptr, "../../../data/data/a.png"},
        DataPathCase{"CaseMatters", "../../../DATA/a.png", false, nullptr, "../../../data/../../../DATA/a.png"},
        DataPathCase{"Empty", "", false, nullptr, "../../../data/"},
        DataPathCase{"AbsoluteAskedFor", "vistal1.jpg", true, "/usr/share", "/usr/share/../../../data/vistal1.jpg"},
        DataPathCase{"AbsoluteAskedForAtRoot", "vistal1.jpg", true, "/", "//../../../data/vistal1.jpg"},
        DataPathCase{"AbsoluteAskedForAbsolute", "/srv/show/a.png", true, "/usr", "/srv/show/a.png"}),
    [](const ::testing::TestParamInfo<DataPathCase>& info) { return std::string(info.param.name); });

TEST(DataPathTest, WorkingDirectoryTooLongForItsBufferLeavesTheRelativePath) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  char base[] = "/tmp/vitrine-deep-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  ASSERT_EQ(chdir(base), 0);
  // Nest folders until the working directory's name passes 1024 bytes.
  const std::string segment(200, 'd');
  std::string deep = base;
  while (deep.size() < 1200) {
    ASSERT_EQ(mkdir(segment.c_str(), 0700), 0);
    ASSERT_EQ(chdir(segment.c_str()), 0);
    deep += "/" + segment;
  }

  const std::string resolved = ofToDataPath("a.png", true);

  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(resolved, "../../../data/a.png");
  ASSERT_EQ(system(("rm -rf " + std::string(base)).c_str()), 0);
}

TEST(NextPow2, RoundsUpToAPowerOfTwo) {
  const struct {
    int input, expected;
  } cases[] = {{0, 1}, {-5, 1}, {INT_MIN, 1}, {1, 1}, {2, 2}, {3, 4}, {640, 1024}, {1024, 1024}, {1025, 2048},
               {(1 << 30) - 1, 1 << 30}, {1 << 30, 1 << 30}};
  for (const auto& c : cases) EXPECT_EQ(ofNextPow2(c.input), c.expected) << "input " << c.input;
}

TEST(NextPow2, InputsBeyondTheLargestIntPowerOfTwoSaturate) {
  for (int input : {(1 << 30) + 1, INT_MAX - 1, INT_MAX}) EXPECT_EQ(ofNextPow2(input), 1 << 30) << "input " << input;
}

TEST(Clock, SystemTimeIsTheTimeOfDayInMillisecondsReducedTo32Bits) {
  timeval before, after;
  gettimeofday(&before, nullptr);
  const int now = ofGetSystemTime();
  gettimeofday(&after, nullptr);
  const auto reduce = [](const timeval& t) {
    return int32_t(uint32_t(uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_usec / 1000)));
  };
  EXPECT_GE(ofElapsedMillisBetween(reduce(before), now), 0);
  EXPECT_LE(ofElapsedMillisBetween(now, reduce(after)), 50);
}

TEST(Clock, ElapsedTimeIsRightAcrossAWrapOfTheSystemTime) {
  const struct {
    int origin, now, expected;
  } cases[] = {
      {1000, 2500, 1500},
      {INT_MAX, INT_MIN, 1},                    // the wrap itself
      {INT_MAX - 499, INT_MIN + 1000, 1500},    // a wrap between origin and query
      {-3000, 2000, 5000},                      // through zero
      {INT_MIN + 5, INT_MAX, -6},               // the clock set back across the wrap
      {2000, 1000, -1000},                      // the clock set back: nothing corrects it
      {0, INT_MAX, INT_MAX},                    // the longest measurable span
  };
  for (const auto& c : cases)
    EXPECT_EQ(ofElapsedMillisBetween(c.origin, c.now), c.expected) << c.origin << " to " << c.now;
}

TEST(Clock, ResetMakesNowTheOrigin) {
  usleep(30 * 1000);  // the origin set when the process started lies further back
  const int before = ofGetSystemTime();
  ofResetElapsedTimeCounter();
  const int millis = ofGetElapsedTimeMillis();
  const float seconds = ofGetElapsedTimef();
  const int after = ofGetSystemTime();
  // No more time has passed since the new origin than since just before the reset.
  EXPECT_GE(millis, 0);
  EXPECT_LE(millis, ofElapsedMillisBetween(before, after));
  EXPECT_GE(seconds, 0.0f);
  EXPECT_LE(seconds, float(ofElapsedMillisBetween(before, ofGetSystemTime())) / 1000.0f);

  usleep(120 * 1000);
  EXPECT_GE(ofGetElapsedTimeMillis(), 120);
  EXPECT_GE(ofGetElapsedTimef(), 0.12f);
}

TEST(Clock, ElapsedSecondsAreTheMillisecondsOverAThousand) {
  // The float conversion shares the millisecond count, so one reading pins the other.
  for (int i = 0; i < 20; i++) {
    const int millis = ofGetElapsedTimeMillis();
    const float seconds = ofGetElapsedTimef();
    const int millisAfter = ofGetElapsedTimeMillis();
    EXPECT_GE(seconds, float(millis) / 1000.0f);
    EXPECT_LE(seconds, float(millisAfter) / 1000.0f);
  }
}

// A control-group tree under a folder of its own: /proc/self/cgroup and the groups' files.
struct CgroupCase {
  const char* name;
  const char* selfCgroup;                                     // the contents of /proc/self/cgroup
  std::vector<std::pair<const char*, const char*>> files;  // path under sys/fs/cgroup, contents
  size_t left;
};

class CgroupMemory : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupMemory, IsTheLeastLeftUnderTheGroupAndTheGroupsAboveIt) {
  const CgroupCase& c = GetParam();
  std::vector<std::pair<std::string, std::string>> files;
  if (c.selfCgroup != nullptr) files.emplace_back("proc/self/cgroup", c.selfCgroup);
  for (const auto& [path, contents] : c.files) files.emplace_back(std::string("sys/fs/cgroup/") + path, contents);
  const std::string root = testing::TempDir() + "vitrine-cgroup-" + c.name;
  writeFileTree(root, files);
  EXPECT_EQ(ofCgroupMemoryLeft(root), c.left);
}

static const size_t noLimit = SIZE_MAX;

INSTANTIATE_TEST_SUITE_P(
    Trees, CgroupMemory,
    ::testing::Values(
        CgroupCase{"V2WithALimit", "0::/kiosk.service\n",
                   {{"kiosk.service/memory.max", "1000000"}, {"kiosk.service/memory.current", "400000"}},
                   600000},
        CgroupCase{"V2WithoutALimit", "0::/kiosk.service\n",
                   {{"kiosk.service/memory.max", "max"}, {"kiosk.service/memory.current", "400000"}},
                   noLimit},
        CgroupCase{"V2ParentLimitIsTighter", "0::/app.slice/kiosk.service\n",
                   {{"app.slice/memory.max", "700000"},
                    {"app.slice/memory.current", "500000"},
                    {"app.slice/kiosk.service/memory.max", "1000000"},
                    {"app.slice/kiosk.service/memory.current", "400000"}},
                   200000},
        CgroupCase{"V2UseAboveTheLimit", "0::/kiosk.service\n",
                   {{"kiosk.service/memory.max", "1000"}, {"kiosk.service/memory.current", "5000"}},
                   0},
        CgroupCase{"V2BesideV1", "1:memory:/\n0::/kiosk.service\n",
                   {{"unified/kiosk.service/memory.max", "9000"}, {"unified/kiosk.service/memory.current", "1000"}},
                   8000},
        CgroupCase{"V1WithALimit", "4:memory:/kiosk\n3:cpu,cpuacct:/\n0::/\n",
                   {{"memory/kiosk/memory.limit_in_bytes", "3000000"},
                    {"memory/kiosk/memory.usage_in_bytes", "1000000"},
                    {"memory/memory.limit_in_bytes", "9223372036854771712"},
                    {"memory/memory.usage_in_bytes", "5000000"}},
                   2000000},
        CgroupCase{"V1WithoutALimit", "4:cpuacct,memory:/kiosk\n",
                   {{"memory/kiosk/memory.limit_in_bytes", "9223372036854771712"},
                    {"memory/kiosk/memory.usage_in_bytes", "1000000"}},
                   noLimit},
        CgroupCase{"GroupFilesMissing", "0::/kiosk.service\n4:memory:/kiosk\n", {}, noLimit},
        CgroupCase{"UsageFileMissing", "0::/kiosk.service\n", {{"kiosk.service/memory.max", "1000"}}, noLimit},
        CgroupCase{"NoCgroupFile", nullptr, {}, noLimit}),
    [](const ::testing::TestParamInfo<CgroupCase>& info) { return std::string(info.param.name); });

// This process's resident bytes, read without allocating: a block allocated here would
// sit above the test's block and keep it from the heap's top.
static size_t residentBytes() {
  char text[128] = {};
  const int statm = open("/proc/self/statm", O_RDONLY);
  const ssize_t length = statm >= 0 ? read(statm, text, sizeof text - 1) : -1;
  if (statm >= 0) close(statm);
  unsigned long long pages = 0, resident = 0;
  if (length <= 0 || sscanf(text, "%llu %llu", &pages, &resident) != 2) return 0;
  return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// Where the test's block is kept, so that the compiler cannot leave its allocation out.
static char* volatile heapBlock = nullptr;

// A block freed at the heap's top (as the last picture's buffer is when its image goes)
// stays the heap's, for the next block, and its pages go back when freed memory is
// released: all but less than one huge page.
TEST(PictureMemory, AFreedBlockGoesBackWhenReleasedAndTheHeapKeepsItsPlace) {
#if defined(OF_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps freed blocks in quarantine, not in the heap";
#endif
  ofPreparePictureMemory();
  const size_t size = size_t(64) << 20, hugePage = size_t(2) << 20;
  heapBlock = static_cast<char*>(malloc(size));
  ASSERT_NE(heapBlock, nullptr);
  memset(heapBlock, 1, size);
  const void* const place = heapBlock;
  const size_t held = residentBytes();
  free(heapBlock);
  ofReleaseFreedMemory();
  EXPECT_LT(residentBytes(), held - size + 2 * hugePage) << "the freed block stayed resident";
  heapBlock = static_cast<char*>(malloc(size));
  EXPECT_EQ(static_cast<const void*>(heapBlock), place) << "the heap gave its top back";
  free(heapBlock);
}

// Whether every small page of [begin, end) is in memory.
static bool allResident(uintptr_t begin, uintptr_t end) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> pages((end - begin) / page);
  if (mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()) != 0) return false;
  for (const unsigned char state : pages)
    if ((state & 1) == 0) return false;
  return true;
}

// The release hands the heap's free top back from its first whole huge page on: the huge
// page the top starts in stays whole, resident to its end, so that a picture's buffer
// placed there next is not had a small page and a fault at a time.
TEST(PictureMemory, TheReleaseKeepsTheHugePageTheFreeTopStartsInWhole) {
#if defined(OF_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps freed blocks in quarantine, not in the heap";
#endif
  ofPreparePictureMemory();
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE)), hugePage = uintptr_t(2) << 20;
  // A block kept below the test's block, sized so that the test's block (the free top,
  // once freed) starts half way into a huge page: found with a first block at the top,
  // freed and taken again at the same place.
  char* padding = static_cast<char*>(malloc(hugePage));
  ASSERT_NE(padding, nullptr);
  const uintptr_t next = uintptr_t(padding) + hugePage;
  const size_t shift = size_t((hugePage / 2 - (next & (hugePage - 1))) & (hugePage - 1));
  free(padding);
  padding = static_cast<char*>(malloc(hugePage + shift));
  ASSERT_NE(padding, nullptr);
  const size_t size = size_t(16) << 20;
  heapBlock = static_cast<char*>(malloc(size));
  ASSERT_NE(heapBlock, nullptr);
  memset(heapBlock, 1, size);
  const uintptr_t topStart = uintptr_t(heapBlock);
  const uintptr_t keptFrom = (topStart + page - 1) / page * page + page;  // past the top's own header
  const uintptr_t keptTo = (topStart + hugePage - 1) / hugePage * hugePage;
  ASSERT_GT(keptTo, keptFrom + 16 * page) << "the free top starts too near a huge page's start to tell";
  free(heapBlock);
  ofReleaseFreedMemory();
  EXPECT_TRUE(allResident(keptFrom, keptTo)) << "the huge page the free top starts in was given back in part";
  EXPECT_FALSE(allResident(keptTo, keptTo + hugePage)) << "the free top was not given back";
  free(padding);
}

// The flags of the mapping that holds an address, from /proc/self/smaps ("rd wr mr ...").
static std::string mappingFlags(uintptr_t address) {
  std::ifstream maps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    unsigned long long start = 0, end = 0;
    if (sscanf(line.c_str(), "%llx-%llx ", &start, &end) == 2) inside = address >= start && address < end;
    if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8) + " ";
  }
  return "";
}

// The heap's free top, kept for the pictures to come, is left out of a core dump: most of
// it never touched, it is up to a gigabyte of zeros that a dump still writes out. What is
// in use stays in.
TEST(PictureMemory, TheFreeTopIsLeftOutOfACoreDumpAndWhatIsInUseIsNot) {
#if defined(OF_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps its blocks apart from the heap";
#endif
  ofPreparePictureMemory();
  heapBlock = static_cast<char*>(malloc(64));
  ASSERT_NE(heapBlock, nullptr);
  heapBlock[0] = 1;
  ofReleaseFreedMemory();
  const uintptr_t lastOfTheHeap = uintptr_t(sbrk(0)) - 1;
  EXPECT_NE(mappingFlags(lastOfTheHeap).find(" dd "), std::string::npos) << mappingFlags(lastOfTheHeap);
  EXPECT_EQ(mappingFlags(uintptr_t(heapBlock)).find(" dd "), std::string::npos) << mappingFlags(uintptr_t(heapBlock));
  free(heapBlock);
}

// The huge-page size is the machine's, as its kernel says; 2 MiB where it does not.
TEST(PictureMemory, TheHugePageIsTheMachines) {
  struct Case {
    const char* said;  // hpage_pmd_size's text; null when the file is missing
    size_t bytes;
  };
  for (const Case& c : {Case{"2097152\n", size_t(2) << 20}, Case{"33554432\n", size_t(32) << 20},
                        Case{"536870912\n", size_t(512) << 20}, Case{nullptr, size_t(2) << 20},
                        Case{"3000000\n", size_t(2) << 20}}) {
    SCOPED_TRACE(c.said != nullptr ? c.said : "missing");
    const std::string root = testing::TempDir() + "vitrine-huge-page";
    std::vector<std::pair<std::string, std::string>> files;
    if (c.said != nullptr) files.push_back({"sys/kernel/mm/transparent_hugepage/hpage_pmd_size", c.said});
    system(("rm -rf '" + root + "'").c_str());
    writeFileTree(root, files);
    EXPECT_EQ(ofHugePageBytes(root), c.bytes);
  }
}

// Where blocks are marked for huge pages and the free top handed back, with the page sizes
// of the machines the viewer runs on: x86-64 and most arm64 boards (4 KiB and 2 MiB), an
// arm64 kernel of 16 KiB pages (a Raspberry Pi 5's: 32 MiB huge pages) and one of 64 KiB
// pages (512 MiB huge pages).
struct PageSizes {
  const char* name;
  size_t page, hugePage;
};

void PrintTo(const PageSizes& sizes, std::ostream* out) {
  *out << sizes.name;
}

class PicturePages : public ::testing::TestWithParam<PageSizes> {};

TEST_P(PicturePages, MarkAndReleaseWholeHugePagesOnly) {
  const size_t page = GetParam().page, huge = GetParam().hugePage;
  const uintptr_t base = uintptr_t(1) << 40;  // huge-page aligned for any of the sizes
  // A block from a page past a huge page's start to a page before the fourth one's end.
  const ofAddressRange marked = ofWholeHugePages(base + page, base + 4 * huge - page, huge);
  EXPECT_EQ(marked.begin, base + huge);
  EXPECT_EQ(marked.end, base + 3 * huge);
  EXPECT_TRUE(ofWholeHugePages(base + page, base + huge + page, huge).empty()) << "no whole huge page inside";

  // A free top that starts a few pages into a huge page and runs for ten more.
  const uintptr_t topStart = base + 3 * page;
  const uintptr_t heapEnd = topStart + 10 * huge;
  const ofAddressRange release = ofFreeTopToRelease(heapEnd, heapEnd - topStart, huge);
  EXPECT_EQ(release.begin, base + huge) << "the huge page the top starts in is kept whole";
  EXPECT_EQ(release.end, heapEnd);
  EXPECT_EQ(release.begin % page, 0u);
  // A free top of less than a huge page's worth past its start: nothing goes back.
  EXPECT_TRUE(ofFreeTopToRelease(base + huge - page, huge - 4 * page, huge).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, PicturePages,
                         ::testing::Values(PageSizes{"Pages4KiB", 4096, size_t(2) << 20},
                                           PageSizes{"Pages16KiB", 16384, size_t(32) << 20},
                                           PageSizes{"Pages64KiB", 65536, size_t(512) << 20}),
                         [](const ::testing::TestParamInfo<PageSizes>& info) { return std::string(info.param.name); });
