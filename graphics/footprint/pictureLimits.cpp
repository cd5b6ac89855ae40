#include "pictureLimits.h"

#include "ofMath.h"
#include "ofSanitizer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

// Time for one decode, set for the slowest machine the viewer means to run on rather than
// this one: a picture that shows on a small board must not be lost to a deadline tuned to
// a fast machine. Here libjpeg decodes 12 megapixels in about 0.15 s (12 ns a pixel), and
// PNG, GIF and JPEG 2000 take up to five times that. An emulated arm64 machine was still
// decoding a 1600x1200 PNG when the deadline ended it at 2.38 s: well over a microsecond
// a pixel, a hundred times this machine. So 1.5 µs a pixel is the slowest pace, and the
// deadline is twice that, for a machine busy with other work, after 3 s to start the child
// and read the file. A decoder that hangs so costs 3 s on a small picture, 40 s on 12
// megapixels and two minutes at most, however many pixels its header declares; a picture
// whose size is known only once decoded gets 30 s.
static const double decodeStartSeconds = 3, decodeSecondsPerPixel = 3e-6, longestDecodeSeconds = 120,
                    unsizedDecodeSeconds = 30;

ofDecodeLimits pictureDecodeLimits(const ofPictureHeader* shape, size_t peakBytes, size_t availableBytes) {
  ofDecodeLimits limits;
  if (shape == nullptr) {
    limits.memoryBytes = availableBytes;
    limits.seconds = unsizedDecodeSeconds * OF_SANITIZER_SLOWDOWN;
    return limits;
  }
  // The load's peak, with room for what the decoder and its libraries hold beside their
  // bitmaps (tables, row buffers): a quarter more and 64 MiB.
  const size_t margin = peakBytes / 4 + (size_t(64) << 20);
  limits.memoryBytes = ofSaturatingSum(peakBytes, margin);
  const double pixels = double(shape->width) * double(shape->height);
  limits.seconds =
      OF_SANITIZER_SLOWDOWN * std::min(longestDecodeSeconds, decodeStartSeconds + pixels * decodeSecondsPerPixel);
  return limits;
}

ofDecodeLimits headerReadingLimits(const std::string& path) {
  struct stat file;
  const size_t fileBytes = stat(path.c_str(), &file) == 0 ? size_t(file.st_size) : 0;
  ofDecodeLimits limits;
  limits.memoryBytes = ofSaturatingSum(size_t(64) << 20, ofSaturatingProduct(2, fileBytes));
  limits.seconds = 2 * OF_SANITIZER_SLOWDOWN;
  return limits;
}
