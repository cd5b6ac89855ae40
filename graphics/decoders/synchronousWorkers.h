// Keeps the decoders' work on the calling thread: a confined child has one thread, and may
// start no other.
#pragma once

// libwebp decodes a lossy picture 512 pixels wide or more with a worker thread of its
// own, which a confined child cannot start (the picture would fail to load). Installs
// libwebp's worker interface in its synchronous form, the one libwebp itself uses when
// built without threads: the work runs where it is launched. Called in the program before
// it forks a child (the program decodes nothing itself), so every child inherits it, and
// the child calls nothing of the dynamic loader; nothing happens where no libwebp is loaded.
void runDecoderWorkersSynchronously();

// The same holds for libheif's codecs: libde265 (HEVC) and dav1d (AV1), as libheif starts
// them, start no thread either (synchronousWorkers.cpp); libheif's own threads, for the
// tiles of a grid, are turned off where its context is made.
