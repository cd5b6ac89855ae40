/*
 * Keeps a table of picture heads and writes any of them out as a 64 MiB file whose remainder is a
 * hole that reads as zeros. Small helpers encode big-endian numbers and PNG chunks, and the table
 * joins their results into heads, either a bare beginning or one followed by thousands of tiny
 * steps. The flags beside each head state the outcome a test should expect.
 */
#include "sparse_pictures.h"

#include <Poco/Checksum.h>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace {

const off_t sparseSize = off_t(64) << 20;

// High byte first, as PNG stores its numbers: 0x1234 becomes 12 34.
std::string be16(unsigned value) {
  return {char(value >> 8 & 0xFF), char(value & 0xFF)};
}

std::string be32(uint32_t value) {
  return be16(value >> 16) + be16(value & 0xFFFF);
}

// The length counts the data alone, while the checksum covers type and data. An empty chunk
// therefore takes 12 bytes: 4 of length, 4 of type and 4 of checksum.
std::string chunk(const std::string& type, const std::string& data) {
  Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
  crc.update(type + data);
  return be32(uint32_t(data.size())) + type + data + be32(crc.checksum());
}

std::string repeated(const std::string& part, int times) {
  std::string all;
  for (int i = 0; i < times; i++) all += part;
  return all;
}

const std::string pngSignature("\x89PNG\r\n\x1a\n", 8);
// The explicit length of 5 keeps the zero bytes, at which a plain literal would end; with the two
// sizes the data comes to the 13 bytes an IHDR must have.
const std::string ihdr16x16 = chunk("IHDR", be32(16) + be32(16) + std::string("\x08\x02\x00\x00\x00", 5));
// Twenty thousand steps: twice what a walk may take.
const int manySteps = 20000;

}  // namespace

const std::vector<SparsePicture>& sparsePictures() {
  // Built at the first call from the strings above, so that call must come after this file's
  // globals are constructed. Literals with zero bytes need their exact length beside them, and one
  // is split before "ab" because a hex escape would otherwise take those letters as digits.
  static const std::vector<SparsePicture> pictures = {
      {"PngThenZeros", "png-then-zeros.png", pngSignature + ihdr16x16, false, false},
      {"PngOfEmptyChunks", "png-of-empty-chunks.png", pngSignature + ihdr16x16 + repeated(chunk("tEXt", ""), manySteps),
       false, true},
      {"MngThenZeros", "mng-then-zeros.mng", std::string("\x8AMNG\r\n\x1A\n", 8), true, false},
      {"MngOfEmptyChunks", "mng-of-empty-chunks.mng",
       std::string("\x8AMNG\r\n\x1A\n", 8) + repeated(chunk("tEXt", ""), manySteps), true, true},
      {"IffThenZeros", "iff-then-zeros.iff", std::string("FORM\x04\0\0\0ILBM", 12), true, false},
      {"IffOfShortChunks", "iff-of-short-chunks.iff",
       std::string("FORM\x04\0\0\0ILBM", 12) + repeated(std::string("ANNO\0\0\0\x02" "ab", 10), manySteps), true, true},
      // A QuickDraw picture: 512 bytes of nothing, its size and frame, version 2, then no-op opcodes.
      {"PictOfNoOps", "pict-of-no-ops.pct", std::string(512 + 2 + 8, '\0') + std::string("\x00\x11\x02\xFF", 4), true,
       true},
      // Fill bytes before a marker, three megabytes of them: a walk of few steps and many bytes.
      {"JpegOfFillBytes", "jpeg-of-fill-bytes.jpg", std::string("\xFF\xD8", 2) + std::string(3 << 20, '\xFF'), false,
       true},
      {"XbmWithAnEndlessLine", "xbm-with-an-endless-line.xbm",
       "#define endless_width 8\n#define endless_height 8\n", true, true},
  };
  return pictures;
}

std::string writeSparsePicture(const SparsePicture& picture, const std::string& folder) {
  const std::string path = folder + "/" + picture.file;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Each step runs only if the one before succeeded, and a short write counts as a failure.
  // ftruncate then extends the file without writing, which leaves the hole.
  const bool written = fd >= 0 && write(fd, picture.head.data(), picture.head.size()) == ssize_t(picture.head.size()) &&
                       ftruncate(fd, sparseSize) == 0;
  // Closed before the throw below, so a failure does not leak the descriptor.
  if (fd >= 0) close(fd);
  if (!written) throw std::runtime_error("cannot write " + path);
  return path;
}
