// Picture memory: what a load may take (the process's limits, its control groups) and the
// picture heap (its reservation, huge pages, the release), each of the heap's tricks shown
// on this process's own heap, and its arithmetic for the page sizes of other machines.

#include "file_tree.h"
#include "ofImage.h"
#include "picture_files.h"
#include "ofAvailableMemory.h"
#include "ofPictureHeap.h"
#include "ofSanitizer.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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
  return ofReadProcessMemory().resident;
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
  EXPECT_LE(uintptr_t(heapBlock) + size, uintptr_t(sbrk(0))) << "the block was mapped apart from the heap";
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

// Whether the kernel marks memory for huge pages at all.
static bool hugePagesAvailable() {
  return std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good();
}

// The last huge page of the heap's reservation: the heap ends up to a huge page and the
// allocator's top pad past the reservation's last whole huge page, so two huge pages back
// from the end lie inside it.
static uintptr_t lastWholeHugePageOfTheHeap() {
  const uintptr_t huge = ofHugePageBytes();
  return (uintptr_t(sbrk(0)) - 2 * huge) & ~(huge - 1);
}

// The heap holds the reservation from the start, untouched, and its last huge page is
// marked for huge pages.
TEST(PictureMemory, TheHeapHoldsTheReservationMarkedForHugePages) {
#if defined(OF_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps its blocks apart from the heap";
#endif
  if (!hugePagesAvailable()) GTEST_SKIP() << "this kernel has no transparent huge pages";
  ofPreparePictureMemory();
  EXPECT_GE(mallinfo2().arena, OF_PICTURE_HEAP_BYTES);
  const uintptr_t lastHugePage = lastWholeHugePageOfTheHeap();
  EXPECT_NE(mappingFlags(lastHugePage).find(" hg "), std::string::npos) << mappingFlags(lastHugePage);
}

// A block is marked for huge pages from its first whole huge page to its last, and no
// further: a mark on part of a huge page would have the kernel fault in memory the block
// does not hold.
TEST(PictureMemory, ABlockIsMarkedForHugePagesOnItsWholeHugePagesOnly) {
  if (!hugePagesAvailable()) GTEST_SKIP() << "this kernel has no transparent huge pages";
  const size_t huge = ofHugePageBytes(), page = size_t(sysconf(_SC_PAGESIZE));
  void* mapping = mmap(nullptr, 5 * huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  const uintptr_t aligned = (uintptr_t(mapping) + huge - 1) & ~uintptr_t(huge - 1);
  // From a page into one huge page to a page into the fourth after it.
  ofPreferHugePages(reinterpret_cast<void*>(aligned + page), 3 * huge);
  EXPECT_EQ(mappingFlags(aligned + page).find(" hg "), std::string::npos) << "the head's huge page was marked";
  EXPECT_NE(mappingFlags(aligned + huge).find(" hg "), std::string::npos) << mappingFlags(aligned + huge);
  EXPECT_NE(mappingFlags(aligned + 3 * huge - 1).find(" hg "), std::string::npos);
  EXPECT_EQ(mappingFlags(aligned + 3 * huge).find(" hg "), std::string::npos) << "the tail's huge page was marked";
  munmap(mapping, 5 * huge);
}

// A decoding child hands back the program's free top before it counts what it holds (so
// the decode cannot use it uncounted), then reserves what its picture may take, marked.
TEST(PictureMemory, AChildsHeapIsCountedWithoutTheProgramsFreeTopAndReservedForItsPicture) {
#if defined(OF_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps its blocks apart from the heap";
#endif
  if (!hugePagesAvailable()) GTEST_SKIP() << "this kernel has no transparent huge pages";
  ofPreparePictureMemory();
  const size_t programs = ofReadProcessMemory().addressSpace, picture = size_t(256) << 20;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const size_t counted = ofPrepareChildPictureHeap();
    ofFitChildPictureHeap(picture);
    const uintptr_t lastHugePage = lastWholeHugePageOfTheHeap();
    int wrong = 0;
    if (counted == 0 || counted + OF_PICTURE_HEAP_BYTES / 2 > programs) wrong |= 1;
    if (mallinfo2().keepcost < picture - 2 * ofHugePageBytes()) wrong |= 2;
    if (mappingFlags(lastHugePage).find(" hg ") == std::string::npos) wrong |= 4;
    _exit(wrong);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int wrong = WEXITSTATUS(status);
  EXPECT_EQ(wrong & 1, 0) << "the child counted from the program's free top";
  EXPECT_EQ(wrong & 2, 0) << "the child's heap holds no reservation for its picture";
  EXPECT_EQ(wrong & 4, 0) << "the child's reservation is not marked for huge pages";
}

// The huge-page size is the machine's, as its kernel says; 2 MiB where it does not.
// The first image sets the process's allocator up for pictures, once. An application that
// needs its own settings sets them after that first image, and they hold: pictures still
// load (from mappings of their own), and a large block of the application's is given back
// when freed, however many images come and go after.
TEST(PictureMemory, AnApplicationsOwnAllocatorSettingsHoldAfterTheFirstImage) {
#if defined(OF_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer's allocator takes no mallopt settings";
#endif
  { const ofImage first; }
  const int ownThreshold = 128 << 10;
  ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, ownThreshold), 1);
  ASSERT_EQ(mallopt(M_TRIM_THRESHOLD, ownThreshold), 1);
  ofCloseFreeImage();
  ofImage image;
  image.setUseTexture(false);
  ASSERT_TRUE(image.loadImage(fixture("rgb24.png"))) << ofDescribeDecode(ofLastDecode());

  const size_t block = size_t(64) << 20;
  const size_t before = ofReadProcessMemory().addressSpace;
  char* bytes = static_cast<char*>(malloc(block));
  ASSERT_NE(bytes, nullptr);
  memset(bytes, 1, block);
  const size_t held = ofReadProcessMemory().addressSpace;
  free(bytes);
  const size_t after = ofReadProcessMemory().addressSpace;
  EXPECT_GE(held, before + block) << "the block came from the picture heap's reservation";
  EXPECT_LE(after, held - block) << "the freed block stayed with the process";
}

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
  EXPECT_TRUE(ofWholeHugePages(base + page, base + huge + page, huge).isEmpty()) << "no whole huge page inside";

  // A free top that starts a few pages into a huge page and runs for ten more.
  const uintptr_t topStart = base + 3 * page;
  const uintptr_t heapEnd = topStart + 10 * huge;
  const ofAddressRange release = ofFreeTopToRelease(heapEnd, heapEnd - topStart, huge);
  EXPECT_EQ(release.begin, base + huge) << "the huge page the top starts in is kept whole";
  EXPECT_EQ(release.end, heapEnd);
  EXPECT_EQ(release.begin % page, 0u);
  // A free top of less than a huge page's worth past its start: nothing goes back.
  EXPECT_TRUE(ofFreeTopToRelease(base + huge - page, huge - 4 * page, huge).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, PicturePages,
                         ::testing::Values(PageSizes{"Pages4KiB", 4096, size_t(2) << 20},
                                           PageSizes{"Pages16KiB", 16384, size_t(32) << 20},
                                           PageSizes{"Pages64KiB", 65536, size_t(512) << 20}),
                         [](const ::testing::TestParamInfo<PageSizes>& info) { return std::string(info.param.name); });
