// A TIFF's embedded ICC profile (tag 34675 of its first directory), read from the file in
// the confined child that decodes it. FreeImage hands over a copy it makes after libtiff
// has freed the profile, when the directory also points to an EXIF one, as cameras' and
// editors' TIFFs do: that copy is never used.
#pragma once

#include "colourConversion.h"

#include <string>

// The profile of the TIFF file at path; none when its first directory has no profile,
// unreadable when the profile is larger than largestColourProfile or not in the file
// whole, and its bytes otherwise.
EmbeddedProfile tiffEmbeddedProfile(const std::string& path);
