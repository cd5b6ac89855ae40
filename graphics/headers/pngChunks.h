// What the readers of PNG's chunks share: PNG files, and the PNG images inside an MNG stream.
#pragma once

#include "headerBytes.h"
#include "ofPictureHeader.h"

#include <string>

// Whether four bytes name a chunk: letters only. Anything else is not a chunk, and a walk
// over chunks ends there, as the decoder's does.
bool isPngChunkType(const std::string& type);

// The header of a PNG image from its IHDR chunk (the reader at its length) up to its first
// IDAT, as the decoder's header-only load reads it.
ofHeaderReading readPngChunks(HeaderBytes& in, ofPictureHeader& header);
