// A picture file's format by its first bytes, read in the program: the commonest formats,
// named without running the decoder's own identification (every format's test, some of
// them whole parsers) on a file from outside.
#pragma once

#include <FreeImage.h>

#include <string>

// The format a file's signature names, read from its first 64 bytes (enough for a HEIF
// file's brands) and its last 18; only where the decoder's identification is sure to name
// the same. FIF_UNKNOWN when the table
// cannot tell: the file is then identified in a confined child.
FREE_IMAGE_FORMAT formatBySignature(const std::string& path);
