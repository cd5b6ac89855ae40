// SGI: a 512-byte header of big-endian fields: magic 474, storage (0 verbatim, 1 run-length),
// bytes a sample, dimensions, width, height and channels. The decoder reads one byte a
// sample only; one and two dimensions mean one channel, one dimension one row. One channel
// is grey, two grey and alpha (as RGBA), three RGB, four RGBA.
#include "headerBytes.h"
#include "leastBytes.h"
#include "ofMath.h"
#include "pictureHeaderReaders.h"

ofHeaderReading readSgiHeader(HeaderBytes& in, ofPictureHeader& header) {
  if (in.be16() != 474) return ofHeaderReading::unknown;
  const unsigned storage = in.u8(), bytesPerSample = in.u8(), dimensions = in.be16();
  const unsigned width = in.be16();
  unsigned height = in.be16(), channels = in.be16();
  if (!in) return ofHeaderReading::unknown;
  if (bytesPerSample != 1 || storage > 1) return ofHeaderReading::refused;
  if (dimensions == 1) height = 1;
  if (dimensions < 3) channels = 1;
  static const unsigned depthOfChannels[] = {0, 8, 32, 24, 32};
  if (channels == 0 || channels > 4) return ofHeaderReading::refused;

  header.width = width;
  header.height = height;
  header.bitsPerPixel = depthOfChannels[channels];
  header.type = FIT_BITMAP;
  header.colorType = channels == 1 ? FIC_MINISBLACK : channels == 3 ? FIC_RGB : FIC_RGBALPHA;
  // A run-length file starts with two tables, of each row's offset and length in each channel.
  if (storage == 1) header.decoderWorkBytes = ofSaturatingProduct(height, channels, 2 * sizeof(uint32_t));
  // After the header: those tables, or every sample as it is.
  header.leastFileBytes = 512 + (storage == 1 ? ofSaturatingProduct(height, channels, 2 * sizeof(uint32_t))
                                              : ofSaturatingProduct(width, height, channels));
  return ofHeaderReading::read;
}
