// A PNG's embedded ICC profile (its iCCP chunk), which FreeImage's PNG decoder does not hand
// over with the bitmap: found among the chunks before the picture's data and inflated, in
// the confined child that decodes the picture.
#pragma once

#include "colourConversion.h"

#include <string>

// The profile of the PNG file at path; none when it has no iCCP chunk before its data,
// unreadable when the profile does not inflate within largestColourProfile (or not at all),
// and its bytes otherwise.
EmbeddedProfile pngEmbeddedProfile(const std::string& path);
