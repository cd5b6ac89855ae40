// A TIFF's first directory, the one whose picture the decoder shows: an entry found by its
// tag, for the readers that need one field of it (the compression, the colour profile).
#pragma once

#include "headerBytes.h"

#include <cstdint>

// An entry as the file stores it: how many values it has, where they are (in the entry
// itself when they fit there), and its first value when that is a 16-bit one held there.
struct TiffEntry {
  bool found = false;
  uint64_t count = 0;
  uint64_t valuesAt = 0;
  unsigned firstShort = 0;
};

// The entry of this tag in the first directory of a classic or Big TIFF of either byte
// order, read through `in` within its budget; not found when the file is no TIFF or the
// directory has no such entry.
TiffEntry firstDirectoryEntry(HeaderBytes& in, unsigned tag);
