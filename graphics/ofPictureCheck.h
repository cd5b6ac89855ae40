// What a load of a picture file meets before anything is decoded, and why it refuses one.
#pragma once

#include "ofAvailableMemory.h"
#include "ofDecodeReport.h"
#include "ofPictureHeader.h"
#include "ofTexture.h"

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The checks, step by step; each field after the first that fails keeps its default.
// Needs the decoder started (an ofImage made) and, for the texture limit, a current
// OpenGL context.
struct ofPictureCheck {
  bool regularFile = false;          // not missing, nor a directory, pipe, device or socket
  uint64_t fileBytes = 0;            // its size, when it is one
  FREE_IMAGE_FORMAT format = FIF_UNKNOWN;  // by signature, else by extension (ofIdentifyPicture)
  bool formatReadable = false;       // a format the decoder reads
  bool structureSound = false;       // no chunk past the end, no endless scans
  bool pastBudget = false;           // the structure or the header ran past what a header may take
  ofHeaderReading header = ofHeaderReading::unknown;
  ofPictureHeader shape;             // when the header was read
  // Whether the file could hold the picture its header declares, whatever the machine: it
  // has at least the fewest bytes its coding packs those pixels into (boundByCoding), or,
  // where the coding sets no bound, no more pixels than the decoder is given for each byte.
  uint64_t leastFileBytes = 0;
  bool boundByCoding = false;
  bool plausible = false;
  bool fitsTexture = false;          // within OpenGL's texture limit at its own size, or no texture used
  bool textureLimitAsked = false;    // whether it is to be drawn with a texture
  int largestTextureSide = 0;        // OpenGL's limit, when a texture is used and the size known
  bool scaledToFit = false;          // larger than the textures: loaded scaled down to fit them
  // Smaller still: its load at the textures' fit needs more memory than is available, and
  // it is loaded at a half, a quarter or an eighth of that fit's sides (fitToMemory).
  bool scaledForMemory = false;
  unsigned texturesFitWidth = 0;     // the textures' fit it was scaled from, and what its load needed
  unsigned texturesFitHeight = 0;
  size_t texturesFitNeedBytes = 0;
  unsigned shownWidth = 0;           // the size it is loaded at: its own, or scaled to fit;
  unsigned shownHeight = 0;          //   0 when it cannot be drawn at any size
  int shownBitsPerPixel = 0;         // the depth its pixels arrive in (8, 24 or 32); 0 where its samples have none
  // The limit the load fits the picture to: the display's textures, or for a picture
  // scaled for memory, its longer side; unset without a texture.
  ofTextureLimit fitLimit;
  size_t loadPeakBytes = 0;          // what the load holds at its peak, scaled where it is
  size_t textureBytes = 0;           // what the texture made of its pixels holds; 0 without one
  // What the load takes of the memory available: its peak, or once the child is gone its
  // pixels with their texture, whichever is more.
  size_t needBytes = 0;
  size_t availableBytes = 0;         // what this process could still take, or what it was told
  // The decoding child's memory and time, set from that load (or, size unknown, from what
  // is available): the verdict a decode goes on with.
  ofDecodeLimits limits;

  // Whether the header was read and gives a size.
  bool sized() const { return header == ofHeaderReading::read && shape.width > 0 && shape.height > 0; }
  // Whether the load goes on to decode: every step passed, or the size is left to the decoder.
  bool allowsDecoding() const;
  // Why the load does not go on, in words for a person ("not a picture format FreeImage
  // reads", "declares 60000x60000 pixels, which 3568 bytes of PNG cannot hold", "its load
  // needs 900.0 MB and 600.0 MB is available"); empty when it does.
  std::string whyRefused() const;
  // How a picture scaled for memory is shown, in words for a person ("scaled to 4000x3000
  // for the memory left: at 8000x6000 its load needs 336.0 MB and 120.0 MB is available");
  // empty when it is not.
  std::string howScaledForMemory() const;
};

// Checks a picture file (a path as it is, not looked up in the data folder) as a load
// would, for an image that does or does not use a texture. The memory it could take is
// read from the system, or given (see ofMemorySource).
ofPictureCheck ofCheckPicture(const std::string& path, bool useTexture, const ofMemorySource& memory = {});

// The same against the texture limit given (null: no texture is used), as a display whose
// textures are smaller than this one's would check it.
ofPictureCheck ofCheckPicture(const std::string& path, const ofTextureLimit* textures,
                              const ofMemorySource& memory = {});

// What a walk over a picture file of this format steps through, as a person names it:
// "chunks", "markers", "lines".
const char* ofWalkedParts(FREE_IMAGE_FORMAT format);
