// libFuzzer target for colour profiles: each input is embedded as the ICC profile of a
// small JPEG (APP2 "ICC_PROFILE" segments after its start marker), colour or grey as the
// input's first byte says, which ofImage::loadImage then decodes: the profile is read, and
// its transform built and run by Little CMS, in the confined child, as a camera's would
// be. Run by scripts/fuzz with the family "profiles".

#include "ofImage.h"

#include <FreeImage.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

// A 16x8 JPEG of a gradient, in colour or grey, as FreeImage writes it.
static std::string smallJpeg(bool grey) {
  ofImage startsTheDecoder;
  FIBITMAP* bitmap = FreeImage_Allocate(16, 8, grey ? 8 : 24);
  if (grey) {
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    for (int i = 0; i < 256; i++) palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
  }
  for (int y = 0; y < 8; y++) {
    BYTE* row = FreeImage_GetScanLine(bitmap, y);
    for (int x = 0; x < (grey ? 16 : 48); x++) row[x] = BYTE(x * 5 + y * 20);
  }
  FIMEMORY* memory = FreeImage_OpenMemory();
  FreeImage_SaveToMemory(FIF_JPEG, bitmap, memory, JPEG_QUALITYGOOD);
  BYTE* bytes = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(memory, &bytes, &size);
  const std::string jpeg(reinterpret_cast<const char*>(bytes), size);
  FreeImage_CloseMemory(memory);
  FreeImage_Unload(bitmap);
  return jpeg;
}

// The profile in APP2 segments of up to 65,519 bytes each, numbered from 1.
static std::string profileSegments(const uint8_t* profile, size_t size) {
  const size_t most = 65519;
  const size_t count = size == 0 ? 1 : (size + most - 1) / most;
  if (count > 255) return "";
  std::string segments;
  for (size_t i = 0; i < count; i++) {
    const size_t part = std::min(most, size - i * most);
    const size_t length = 2 + 12 + 2 + part;
    segments += std::string("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xFF);
    segments += std::string("ICC_PROFILE\0", 12) + char(i + 1) + char(count);
    segments.append(reinterpret_cast<const char*>(profile + i * most), part);
  }
  return segments;
}

static const std::string& inputPath() {
  static const std::string path = "/dev/shm/vitrine-fuzz-profile-" + std::to_string(getpid()) + ".jpg";
  return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string colour = smallJpeg(false), grey = smallJpeg(true);
  const std::string& base = (data[0] & 1) != 0 ? grey : colour;
  const std::string file = base.substr(0, 2) + profileSegments(data + 1, size - 1) + base.substr(2);
  FILE* out = fopen(inputPath().c_str(), "wb");
  if (out == nullptr) return 0;
  fwrite(file.data(), 1, file.size(), out);
  fclose(out);

  ofImage image;
  image.setUseTexture(false);
  // A profile may be refused, never the picture: every input must show.
  if (!image.loadImage(inputPath())) {
    fprintf(stderr, "the picture failed to load: %s\n", ofDescribeDecode(ofLastDecode()).c_str());
    __builtin_trap();
  }
  return 0;
}
