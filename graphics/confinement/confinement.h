// The one door into confinement: work on a file from outside (decoding it, identifying it,
// reading its header through the decoder) runs in a child process confined before it reads
// a byte, within limits set from what is known of the file. The rest of the runtime
// includes no other header of this folder. What the room holds behind it is told in
// README.md beside this file.
#pragma once

#include "footprint/pictureFootprint.h"
#include "ofDecodeReport.h"
#include "ofPictureHeader.h"
#include "ofPixels.h"
#include "ofTexture.h"

#include <FreeImage.h>

#include <sys/types.h>

#include <cstddef>
#include <string>

// Decode this file, with what the checks it passed said of its load.
struct DecodeRequest {
  std::string path;
  FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
  ofDecodeLimits limits;                       // the child's memory and time
  size_t peakBytes = 0;                        // what the load holds at its peak; 0 when its size is unknown
  ExpectedPixels expected;                     // the pixels it brings, as its header foretells them
  size_t bytesAfter = 0;                       // what the program takes once they have come (their texture)
  const ofTextureLimit* textures = nullptr;    // the limit it must fit; null when drawn without a texture
  bool upright = true;                         // turned as its orientation tag says, or as stored
  bool convertColours = true;                  // from its colour profile into sRGB's numbers, or as stored
};

// Identify this file (format FIF_UNKNOWN) and read its header where the decoder can, or
// read the header of a file of a known format through the decoder.
struct HeaderRequest {
  std::string path;
  FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
  // Whether a reader of ours, in the program, reads a format's header: the child leaves
  // those to it when it identified the file itself.
  bool (*readInTheProgram)(FREE_IMAGE_FORMAT) = nullptr;
};

// Makes this process ready to look at pictures, once, whichever of its ways in comes
// first (a check, an identification, an image): the picture heap set up, FreeImage started
// with our formats (HEIF, JPEG XL) among its own, and FreeImage shut down with the runtime. Again after
// closeDecoding.
void prepareDecoding();

// Shuts FreeImage down; prepareDecoding starts it again.
void closeDecoding();

// Decodes in a confined child: the one started ahead of the load and waiting for it, or,
// for a format whose decoder needs a library (HEIF: libheif; JPEG XL: libjxl), one
// started for it with the library loaded. The pixels come into `into`
// only when the report says decoded, keeping its buffer when size and depth match; any
// other end leaves it as it was.
ofDecodeReport runConfined(const DecodeRequest& request, ofPixels& into);

// Ends the child waiting for the next decode, giving back the memory it holds ready; false
// when none waits. The next decode starts one again.
bool endWaitingDecoder();

// Ends the child waiting for the next decode without waiting for it to go: its memory is
// taken down beside the program, and it is reaped by the next decode, or once gone.
void dismissWaitingDecoder();

// The pid of the child waiting for the next decode; 0 when none waits.
pid_t waitingDecoder();

// Identifies or reads a header in a confined child. A child that crashed, hung, ran away or
// told what no file is leaves the format by name (or as given) and the header refused:
// the whole file would fare no better.
ofDecodeReport runConfined(const HeaderRequest& request, ofPictureIdentity& identity);
