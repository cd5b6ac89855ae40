// libjxl, for JPEG XL pictures: loaded into a decoding child that has such a file to
// decode, before the child confines itself, and never into the program, as libheif is
// (heifLibrary.h).
#pragma once

#include <jxl/decode.h>

// The libjxl calls the decoder makes, found in the loaded library.
struct JxlCalls {
  decltype(&JxlDecoderCreate) create;
  decltype(&JxlDecoderDestroy) destroy;
  decltype(&JxlDecoderSubscribeEvents) subscribeEvents;
  decltype(&JxlDecoderSetKeepOrientation) setKeepOrientation;
  decltype(&JxlDecoderSetUnpremultiplyAlpha) setUnpremultiplyAlpha;
  decltype(&JxlDecoderSetInput) setInput;
  decltype(&JxlDecoderCloseInput) closeInput;
  decltype(&JxlDecoderProcessInput) processInput;
  decltype(&JxlDecoderGetBasicInfo) basicInfo;
  decltype(&JxlDecoderGetColorAsEncodedProfile) encodedProfile;
  decltype(&JxlDecoderGetICCProfileSize) iccProfileSize;
  decltype(&JxlDecoderGetColorAsICCProfile) iccProfile;
  decltype(&JxlDecoderSetPreferredColorProfile) setPreferredProfile;
  decltype(&JxlDecoderImageOutBufferSize) imageOutBufferSize;
  decltype(&JxlDecoderSetImageOutBuffer) setImageOutBuffer;
};

// Loads libjxl into this process, which must be a decoding child not yet confined, and
// finds its calls. False when the library is not installed, or lacks a call.
bool loadJxlLibrary();

// The calls, once loaded; null before, or when loading failed.
const JxlCalls* jxlCalls();
