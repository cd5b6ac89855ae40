// The bounds of the child that decodes a picture or reads its header.
#pragma once

#include "ofDecodeReport.h"
#include "ofPictureHeader.h"

#include <FreeImage.h>

#include <cstddef>
#include <string>

// Bounds for the child that decodes a picture: memory for its load's peak (`peakBytes`)
// with a margin and time that grows with its pixels; or, where its size is known only once
// decoded (shape null), what the process could still take and a fixed time.
ofDecodeLimits pictureDecodeLimits(const ofPictureHeader* shape, size_t peakBytes, size_t availableBytes);

// Bounds for the child that identifies a file or reads its header alone: the header's
// metadata (profiles, directories, attributes) is within the file, so twice its size and
// 64 MiB; two seconds.
ofDecodeLimits headerReadingLimits(const std::string& path);
