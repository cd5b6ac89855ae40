// JPEG XL: a bare codestream (its first bytes FF 0A) or the codestream in an ISO base
// media file whose first box, "JXL ", is the format's own signature.
#pragma once

#include <FreeImage.h>

#include <cstddef>

// The name the JPEG XL format is registered with the decoder under, as the check names it.
const char JXL_FORMAT_NAME[] = "JPEG XL";

// The format's number, once registered (the decoder gives it); FIF_UNKNOWN before.
FREE_IMAGE_FORMAT jxlFormat();

// Whether a file's first bytes (twelve at least for the container) are a JPEG XL file's.
bool isJxlStart(const unsigned char* head, size_t length);
