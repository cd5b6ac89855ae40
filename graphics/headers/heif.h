// HEIF (HEIC, AVIF): an ISO base media file whose first box, ftyp, names a HEIF brand.
#pragma once

#include <FreeImage.h>

#include <cstddef>

// The name the HEIF format is registered with the decoder under.
const char HEIF_FORMAT_NAME[] = "HEIF";

// The format's number, once registered (the decoder gives it); FIF_UNKNOWN before.
FREE_IMAGE_FORMAT heifFormat();

// Whether a file's first bytes (twelve at least; the ftyp box whole, up to
// heifStartBytes, to see all its brands) are an ftyp box of a HEIF brand, major or
// compatible: HEVC pictures and sequences (heic, heix, heim, heis, hevc, hevx, hevm, hevs),
// AV1 (avif, avis) or the generic image brands (mif1, msf1). A mif2 or miaf file is HEIF by
// the mif1 among its compatible brands, as libheif reads it.
bool isHeifStart(const unsigned char* head, size_t length);

// How much of a file's start isHeifStart looks at: an ftyp box with a dozen brands.
const size_t heifStartBytes = 64;
