// The formats whose decoders are ours, beside FreeImage's own, as the process code sees
// them: registered with FreeImage, each as a format of its own, so that a file of it is
// identified, checked, confined and converted as every other picture is; and the library a
// decode of it needs loaded into its child. A new format is added here and in a decoder of
// its own beside the others; the child's life is the same for every format.
#pragma once

#include <FreeImage.h>

// Registers our formats with the decoder; once each time the decoder starts.
void registerOurFormats();

// Whether a format is one of ours. Their decoders turn a picture upright themselves, as its
// file says (HEIF's rotation and mirroring, JPEG XL's orientation field), unless the load
// asks for it as stored, with this flag.
bool isOurFormat(FREE_IMAGE_FORMAT format);
const int LOAD_AS_STORED = 1;

// A library a format's decode needs, loaded into a child started for the decode before the
// child confines itself, and never into the program.
struct DecoderLibrary {
  bool (*load)();          // loads it and finds its calls; false where it cannot
  const char* whyRefused;  // what the load says when the library could not be loaded
};

// The library the decode of a file of the format needs; null where the decoder alone
// decodes it, which the waiting child then does.
const DecoderLibrary* decoderLibraryFor(FREE_IMAGE_FORMAT format);
