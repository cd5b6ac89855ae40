// Walks over a picture file's structure, without decoding, for files whose structure alone
// would make the decoder take memory or time far beyond their picture.
#pragma once

#include <cstddef>
#include <string>

// The number of scans in a JPEG's first 16 MiB, counted up to one more than stopAfter.
size_t countJpegScans(const std::string& path, size_t stopAfter);

// False when a chunk of a PNG, MNG or JNG file declares more data than the rest of the
// file holds (the decoders allocate a chunk's declared length before reading it). The walk
// stops at the header reader's budget, and says so in pastBudget.
bool chunksFitTheFile(const std::string& path, bool& pastBudget);
