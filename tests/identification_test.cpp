// What the program reads of a picture file before any confined child: the formats its own
// signature table names agree with the decoder's identification, every walk over a file
// stays within what a header may take however long the file is, and no decoder function
// runs on a file's bytes in the program.

#include "freeimage_file_spy.h"
#include "headers/headerBytes.h"
#include "headers/signatures.h"
#include "ofImage.h"
#include "ofPictureCheck.h"
#include "ofPictureReading.h"
#include "picture_files.h"
#include "sparse_pictures.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Every regular file among the test pictures and the samples.
std::vector<std::string> everyTestFile() {
  std::vector<std::string> files;
  const std::string fixtures = FIXTURES;
  for (const std::string& folder : {fixtures, fixtures + "/hostile", fixtures + "/decoder-faults", fixtures + "/heif",
                                    std::string(SAMPLE_DATA)}) {
    DIR* entries = opendir(folder.c_str());
    while (dirent* entry = entries != nullptr ? readdir(entries) : nullptr)
      if (entry->d_type == DT_REG && std::string(entry->d_name) != "made") files.push_back(folder + "/" + entry->d_name);
    if (entries != nullptr) closedir(entries);
  }
  return files;
}

// The decoder's own answer: its identification, then the file's name.
FREE_IMAGE_FORMAT decodersFormat(const std::string& path) {
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  return format != FIF_UNKNOWN ? format : FreeImage_GetFIFFromFilename(path.c_str());
}

// A figure the kernel keeps of this process, from one of its files.
uint64_t processFigure(const char* file, const std::string& name) {
  std::ifstream figures(file);
  for (std::string line; std::getline(figures, line);)
    if (line.rfind(name, 0) == 0) return std::stoull(line.substr(name.size()));
  ADD_FAILURE() << "no " << name << " in " << file;
  return 0;
}

// Bytes this thread has read through system calls so far: the process's own figure would
// count its reaped children's reads too.
uint64_t bytesRead() {
  return processFigure("/proc/thread-self/io", "rchar:");
}

// This process's peak resident memory so far.
uint64_t peakResident() {
  return processFigure("/proc/self/status", "VmHWM:") * 1024;
}

}  // namespace

TEST(Identification, AgreesWithTheDecoderOnEveryTestFile) {
  ofImage decoderStarted;
  int named = 0, inChild = 0;
  for (const std::string& path : everyTestFile()) {
    EXPECT_EQ(ofIdentifyPicture(path).format, decodersFormat(path)) << path;
    (formatBySignature(path) != FIF_UNKNOWN ? named : inChild)++;
  }
  std::cout << named << " files named by their signatures in the program, " << inChild << " identified in a child"
            << std::endl;
  EXPECT_GE(named, 40) << "the signature table names fewer of the test pictures than it should";
  EXPECT_GE(inChild, 5) << "too few files reached the child's identification to try it";
}

// A file's first bytes and what may follow them: random bytes, with and without a Targa
// footer at the end (which makes a Targa picture of any file the decoder asks Targa about
// first). Where the table names a format, the decoder's identification names the same; a
// signature of the table's is named whatever follows it, but for the footer.
struct Head {
  const char* name;
  std::string bytes;
  bool named;  // the table names it
};

void PrintTo(const Head& head, std::ostream* out) {
  *out << head.name;
}

class Signatures : public ::testing::TestWithParam<Head> {};

TEST_P(Signatures, AgreeWithTheDecoderWhateverFollows) {
  const Head& head = GetParam();
  ofImage decoderStarted;
  const std::string path = testing::TempDir() + "vitrine-signature";
  std::mt19937 random(7);
  const std::string targaFooter("\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0", 26);
  for (int round = 0; round < 32; round++) {
    const bool footer = round % 2 == 1;
    std::string bytes = head.bytes;
    const size_t tail = random() % 600;
    for (size_t i = 0; i < tail; i++) bytes += char(random() & 0xFF);
    if (footer) bytes += targaFooter;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    const FREE_IMAGE_FORMAT ours = formatBySignature(path), decoders = FreeImage_GetFileType(path.c_str(), 0);
    if (ours != FIF_UNKNOWN) {
      EXPECT_EQ(ours, decoders) << "round " << round;
    }
    if (head.named && !footer) {
      EXPECT_NE(ours, FIF_UNKNOWN) << "round " << round;
    }
  }
  unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Signatures,
    ::testing::Values(Head{"Bmp", "BM", true}, Head{"BmpArray", "BA", true}, Head{"Jpeg", "\xFF\xD8\xFF", true},
                      Head{"Jng", std::string("\x8BJNG\r\n\x1A\n", 8), true},
                      Head{"Mng", std::string("\x8AMNG\r\n\x1A\n", 8), true},
                      Head{"Png", std::string("\x89PNG\r\n\x1A\n", 8), true},
                      Head{"Iff", std::string("FORM\0\0\1\0ILBM", 12), true},
                      Head{"IffChunky", std::string("FORM\0\0\1\0PBM ", 12), true},
                      Head{"IffOfAnotherKind", std::string("FORM\0\0\1\0ACBM", 12), false},
                      Head{"SunRaster", "\x59\xA6\x6A\x95", true}, Head{"TiffIntel", std::string("II*\0", 4), true},
                      Head{"TiffMotorola", std::string("MM\0*", 4), true}, Head{"BigTiff", std::string("II+\0", 4), false},
                      Head{"Photoshop", "8BPS", true}, Head{"XBitmap", "#define", true}, Head{"Gif87", "GIF87a", true},
                      Head{"Gif89", "GIF89a", true}, Head{"GifOfNoVersion", "GIF8", false},
                      Head{"Radiance", "#?RADIANCE", true}, Head{"Sgi", "\x01\xDA", true},
                      Head{"OpenExr", "\x76\x2F\x31\x01", true}, Head{"Jpeg2000Codestream", "\xFF\x4F\xFF\x51", true},
                      Head{"Jpeg2000", std::string("\0\0\0\x0CjP  \r\n\x87\n", 12), true},
                      Head{"FloatMap", "PF", true}, Head{"GreyFloatMap", "Pf", true},
                      Head{"WebP", "RIFF\x10\0\0\0WEBPVP8 ", false}, Head{"Icon", std::string("\0\0\1\0", 4), false},
                      Head{"Heic", std::string("\0\0\0\x18" "ftypheic", 12), true},
                      Head{"Avif", std::string("\0\0\0\x18" "ftypavif", 12), true},
                      Head{"HeifOfAnotherBrand", std::string("\0\0\0\x18" "ftypcrx ", 12), false},
                      Head{"Nothing", "", false}),
    [](const ::testing::TestParamInfo<Head>& info) { return std::string(info.param.name); });

// The program calls none of the decoder's functions that read a file, whatever the file:
// they run in its confined children. The count sees this process's own calls, as the
// first call shows.
TEST(Identification, TheProgramRunsNoDecoderOnAFile) {
  ofImage image;
  image.setUseTexture(false);
  const int seen = freeImageFileCalls();
  decodersFormat(fixture("rgb24.png"));
  ASSERT_EQ(freeImageFileCalls(), seen + 1) << "the count does not see this process's calls";

  const int before = freeImageFileCalls();
  std::vector<std::string> files = everyTestFile();
  for (const SparsePicture& picture : sparsePictures()) files.push_back(writeSparsePicture(picture, testing::TempDir()));
  for (const std::string& path : files) {
    ofCheckPicture(path, false);
    image.loadImage(path);
  }
  EXPECT_EQ(freeImageFileCalls(), before) << "the program ran the decoder on a file itself";
}

// A real head followed by zeros to 64 MiB: the check reads no more than two walks' budgets
// (the structure's and the header's), takes no memory for what it walks, and says where a
// walk stopped at its budget; the picture fails to load and a good one loads after it.
class SparseHeads : public ::testing::TestWithParam<SparsePicture> {};

void PrintTo(const SparsePicture& picture, std::ostream* out) {
  *out << picture.name;
}

TEST_P(SparseHeads, AreCheckedWithinAHeadersBudget) {
  const SparsePicture& picture = GetParam();
  const std::string path = writeSparsePicture(picture, testing::TempDir());
  ofImage image;
  image.setUseTexture(false);
  const uint64_t readBefore = bytesRead(), peakBefore = peakResident();
  const ofPictureCheck check = ofCheckPicture(path, false);
  const uint64_t read = bytesRead() - readBefore, peakGrowth = peakResident() - peakBefore;
  std::cout << picture.name << ": the check read " << read << " bytes, peak memory grew by " << peakGrowth
            << " bytes" << std::endl;

  EXPECT_LE(read, 2 * HeaderBytes::mostBytesRead + (64 << 10));
  EXPECT_LT(peakGrowth, uint64_t(8) << 20);
  EXPECT_EQ(check.pastBudget, picture.pastBudget);
  EXPECT_EQ(check.header == ofHeaderReading::refused, picture.refused);
  EXPECT_FALSE(image.loadImage(path));
  EXPECT_TRUE(image.loadImage(fixture("rgb24.png")));
  unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, SparseHeads, ::testing::ValuesIn(sparsePictures()),
                         [](const ::testing::TestParamInfo<SparsePicture>& info) { return std::string(info.param.name); });

// An XBM line longer than any real declaration is refused, however little else the file
// holds: here a comment of 100 kB before a picture of one row.
TEST(HeaderBudget, AnXbmLineLongerThanAnyDeclarationIsRefused) {
  ofImage decoderStarted;
  const std::string path = testing::TempDir() + "vitrine-long-line.xbm";
  std::ofstream(path) << "#define long_width 8\n#define long_height 1\n/* " << std::string(100000, 'x')
                      << " */\nstatic char long_bits[] = {\n0x01 };\n";
  const ofPictureCheck check = ofCheckPicture(path, false);
  EXPECT_EQ(check.header, ofHeaderReading::refused);
  EXPECT_TRUE(check.pastBudget);
  unlink(path.c_str());
}

// A HEIC looked at before any image is made, under a name that says JPEG, is known by its
// bytes and its header read: what the check needs of the decoder is ready whichever way in
// a program takes first. Nothing in this test's process made an image before.
TEST(Identification, AHeicCheckedBeforeAnyImageIsKnownByItsBytes) {
  const std::string path = testing::TempDir() + "vitrine-first-look.jpg";
  {
    std::ifstream from(fixture("heif/quarters.heic"), std::ios::binary);
    std::ofstream(path, std::ios::binary) << from.rdbuf();
  }
  const ofPictureCheck check = ofCheckPicture(path, false);
  remove(path.c_str());
  EXPECT_STREQ(FreeImage_GetFormatFromFIF(check.format), "HEIF");
  EXPECT_EQ(check.header, ofHeaderReading::read);
  EXPECT_TRUE(check.sized());
  EXPECT_TRUE(check.allowsDecoding()) << check.whyRefused();
}

// An image drawn with a texture, loaded where no display was opened (no OpenGL context is
// current), is refused for that, in words that say so: not as a picture too large.
TEST(Identification, ALoadForATextureWithNoDisplayIsRefusedForIt) {
  ofImage image;
  EXPECT_FALSE(image.loadImage(fixture("rgb24.png")));
  EXPECT_EQ(ofLastDecode().end, ofDecodeEnd::refusedByCheck);
  EXPECT_EQ(ofDescribeDecode(ofLastDecode()).rfind("no display to draw it on", 0), 0u) << ofDescribeDecode(ofLastDecode());
  image.setUseTexture(false);
  EXPECT_TRUE(image.loadImage(fixture("rgb24.png"))) << ofDescribeDecode(ofLastDecode());
}
