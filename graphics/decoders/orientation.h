// How a decoded picture is shown: the orientation its file says it is stored in.
#pragma once

#include <FreeImage.h>

#include <string>

// The orientation (1 to 8, as EXIF's tag) of a bitmap the decoder made of a file, whole or
// header-only: a TIFF's own Orientation field, read from the file, since the decoder keeps
// it nowhere; for the rest, the EXIF the decoder read into the bitmap's metadata (JPEG,
// WebP). 1 where neither says.
unsigned orientationOf(FREE_IMAGE_FORMAT format, const std::string& path, FIBITMAP* bitmap);
