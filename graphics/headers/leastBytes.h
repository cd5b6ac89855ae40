// The fewest bytes in which a file could hold the picture its header declares: each coding
// at its best (deflate's longest match in two bits, LZW's longest string in one code, a
// run-length packet's longest run, a JPEG block's shortest code, a fixed block's size). A
// file shorter than that cannot be the picture it says it is, whatever the machine that
// looks at it, and is refused before any decoder starts on it.
#pragma once

#include "ofPictureHeader.h"

#include <FreeImage.h>

#include <cstdint>
#include <string>

// Bytes of a row of `width` samples of `bits` each, padded to a whole number of `align` bytes.
uint64_t codedRowBytes(uint64_t width, uint64_t bits, unsigned align = 1);

// The fewest bytes deflate (zlib, PNG) packs this many into: a match of its longest, 258
// bytes, coded in two bits, 1032 bytes a byte.
uint64_t leastDeflatedBytes(uint64_t bytes);

// The fewest bytes LZW (GIF, TIFF) packs this many symbols into: a code of b bits stands for
// at most 2^b symbols, at best 4096 symbols in 12 bits.
uint64_t leastLzwBytes(uint64_t symbols);

// The fewest bytes a run-length coding packs this many units into, whose longest run of
// `longestRun` units takes `packetBytes` bytes (PackBits: 128 in 2).
uint64_t leastRunLengthBytes(uint64_t units, unsigned longestRun, unsigned packetBytes);

// For a format whose header the decoder reads, the fewest bytes its file could hold a
// picture of this stored shape in, from the few header bytes that say how it is coded (a
// BMP's, TIFF's, Targa's compression); 0 where the coding sets no such bound (run-length
// BMPs can end a picture early, JPEG 2000, OpenEXR, WebP and HEIF can code a flat picture
// in almost nothing, a TIFF may use any of a dozen codecs).
uint64_t leastBytesAsTheDecoderReads(FREE_IMAGE_FORMAT format, const std::string& path, const ofPictureHeader& stored);

// Where no coding bounds a file, the work it may bring instead: at most this many pixels
// for each of its bytes. Flat pictures stay well within it (ImageMagick writes a black
// 4096x4096 as a JPEG 2000 of 298 bytes, 56 thousand pixels a byte, and as a lossless WebP
// of 702), while a header of a hundred bytes declaring gigapixels is far past it.
const uint64_t mostPixelsForEachByte = uint64_t(1) << 21;
