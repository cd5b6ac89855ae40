// The orientation a camera or phone stored with a photo, from its EXIF (a TIFF structure:
// a byte-order mark, then directories of tagged fields).
#pragma once

#include "headerBytes.h"

#include <cstddef>

// The Orientation field (tag 0x0112) of the first directory of an EXIF block that starts
// with its byte-order mark: 1 to 8, as the tag defines them; 1 (as stored) where the block
// has none, or holds what no orientation is.
unsigned exifOrientation(const unsigned char* tiff, size_t size);

// The Orientation field of a TIFF file's first directory, read through the file's header
// bytes (the directory may sit anywhere in the file); 1 where it has none.
unsigned readTiffOrientation(HeaderBytes& in);
