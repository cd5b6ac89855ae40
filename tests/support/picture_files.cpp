/*
 * Locates the test pictures and makes new ones. BMPs and truncated copies are put together as
 * bytes in memory and go out through writeFile, which throws when the stream reports a failure.
 * The JPEG goes another way: libjpeg streams it row by row into its file.
 */
#include "picture_files.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>

using Bytes = std::vector<unsigned char>;

std::string fixture(const std::string& name) {
  return std::string(FIXTURES) + "/" + name;
}

std::vector<unsigned char> commandOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  Bytes bytes;
  unsigned char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  pclose(pipe);
  return bytes;
}

// For example, "a-b.png" becomes "a_b_png". Names that differ only in punctuation come out the
// same, so files listed together must differ in more than that.
std::string testNameOfFile(const std::string& file) {
  std::string name = file;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

static void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeBmp(const std::string& path, int w, int h, int bitsPerPixel, const std::vector<int>& pixelsTopFirst,
              const std::vector<int>& greyPalette) {
  const int bytesPerPixel = bitsPerPixel / 8;
  // BMP rows are padded to a multiple of 4 bytes: 3 pixels of 8 bits fill 3 bytes and take 4, 3
  // pixels of 16 bits fill 6 and take 8.
  const int rowBytes = (w * bytesPerPixel + 3) / 4 * 4;
  // The pixels follow the 14-byte file header, the 40-byte info header and 4 bytes for each
  // palette entry; with 256 greys they start at byte 1078.
  const int pixelOffset = 14 + 40 + int(greyPalette.size()) * 4;
  Bytes file;
  // BMP numbers are little-endian: 0x1234 goes out as 34 12.
  auto put16 = [&](int v) { file.push_back(v & 0xFF), file.push_back((v >> 8) & 0xFF); };
  auto put32 = [&](int v) { put16(v & 0xFFFF), put16((v >> 16) & 0xFFFF); };
  file.push_back('B'), file.push_back('M');
  put32(pixelOffset + rowBytes * h), put32(0), put32(pixelOffset);
  // The height is written as a positive number, which tells a reader that the rows run bottom-up,
  // as the loop below writes them.
  put32(40), put32(w), put32(h), put16(1), put16(bitsPerPixel), put32(0), put32(rowBytes * h), put32(2835), put32(2835);
  put32(int(greyPalette.size())), put32(0);
  for (int grey : greyPalette) file.push_back(grey), file.push_back(grey), file.push_back(grey), file.push_back(0);
  for (int y = h - 1; y >= 0; y--) {  // rows run bottom-up
    for (int x = 0; x < w; x++) {
      // With 8 bits the value is an index into the palette, not a grey level itself.
      const int value = pixelsTopFirst[size_t(y * w + x)];
      if (bytesPerPixel == 1) {
        file.push_back(value);
      } else {
        put16(value);
      }
    }
    for (int pad = w * bytesPerPixel; pad < rowBytes; pad++) file.push_back(0);
  }
  writeFile(path, file);
}

void writeSolidJpeg(const std::string& path, int w, int h, int r, int g, int b) {
  FILE* out = fopen(path.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot write " + path);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The error handler must be in place before jpeg_create_compress, which can already report
  // errors through it. The standard one prints a message and ends the process.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so they come after it, and they set a quality
  // of their own, so the chosen quality comes after them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // One row serves for the whole picture, so the memory needed here grows with the width and not
  // with the height.
  Bytes row(size_t(w) * 3);
  for (size_t x = 0; x < size_t(w); x++) row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
  // Finishing writes out what libjpeg still buffers, so it must come before the file is closed.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  fclose(out);
}

void writeTruncatedCopy(const std::string& from, const std::string& to, double keptFraction) {
  std::ifstream in(from, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) throw std::runtime_error("cannot read " + from);
  // The size is rounded down: half of 1001 bytes keeps 500. The fraction must lie between 0 and 1,
  // as a larger one would add zeros.
  bytes.resize(size_t(double(bytes.size()) * keptFraction));
  writeFile(to, bytes);
}
