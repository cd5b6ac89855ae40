// A PNG's embedded ICC profile (its iCCP chunk), which FreeImage's PNG decoder does not hand
// over with the bitmap: found among the chunks before the picture's data and inflated, in
// the confined child that decodes the picture.
#pragma once

#include "colourConversion.h"

#include <string>

// The profile of the PNG file at path; none when it has no iCCP chunk before its data,
// tooLarge when the profile inflates past largestColourProfile, and its bytes as they
// inflated (a profile cut short stays cut short) otherwise.
EmbeddedProfile pngEmbeddedProfile(const std::string& path);
