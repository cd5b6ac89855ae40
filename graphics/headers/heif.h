// HEIF (HEIC, AVIF): an ISO base media file whose first box, ftyp, names a HEIF brand.
#pragma once

#include <FreeImage.h>

#include <cstddef>

// The name the HEIF format is registered with the decoder under.
const char HEIF_FORMAT_NAME[] = "HEIF";

// The format's number, once registered (the decoder gives it); FIF_UNKNOWN before.
FREE_IMAGE_FORMAT heifFormat();

// Whether a file's first bytes (twelve at least) are an ftyp box of a HEIF brand: HEVC
// pictures and sequences (heic, heix, heim, heis, hevc, hevx, hevm, hevs), AV1 (avif,
// avis) or the generic image brands (mif1, msf1).
bool isHeifStart(const unsigned char* head, size_t length);
