#include "ofPictureCheck.h"

#include "confinement/confinement.h"
#include "footprint/memoryFit.h"
#include "footprint/pictureFootprint.h"
#include "footprint/pictureLimits.h"
#include "headers/heif.h"
#include "headers/jxl.h"
#include "headers/leastBytes.h"
#include "ofAvailableMemory.h"
#include "ofPictureReading.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

// Only regular files are decoded: opening a named pipe waits for a writer that may never
// come, and a device or a socket is no picture. A symbolic link counts as what it points to.
static bool isRegularFile(const std::string& path, uint64_t& bytes) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  bytes = uint64_t(info.st_size);
  return true;
}

// A header's size is a claim, weighed against the file before anything else: a file too
// small to hold the pixels it declares is no such picture, on a board or on a workstation
// alike. Its coding at its best bounds it where the header says how it is coded; where
// nothing does, the pixels it may bring for each of its bytes.
static void weighTheClaim(ofPictureCheck& check, const std::string& path) {
  const ofPictureHeader stored = ofShownAs(check.shape, check.shape.orientation);
  const uint64_t coding = check.shape.leastFileBytes != 0 ? check.shape.leastFileBytes
                                                          : leastBytesAsTheDecoderReads(check.format, path, stored);
  const uint64_t pixels = uint64_t(check.shape.width) * check.shape.height;
  const uint64_t work = (pixels + mostPixelsForEachByte - 1) / mostPixelsForEachByte;
  check.boundByCoding = coding >= work;
  check.leastFileBytes = std::max(coding, work);
  check.plausible = check.fileBytes >= check.leastFileBytes;
}

// What the load at this fit brings and takes: the size and depth of its pixels, its peak,
// its texture, and what it needs of the memory left.
static void weighTheLoad(ofPictureCheck& check, const PictureFit& fit, const ofTextureLimit* textures) {
  check.shownWidth = fit.width;
  check.shownHeight = fit.height;
  const ExpectedPixels pixels = expectedPixels(check.shape, fit);
  check.shownBitsPerPixel = pixels.bitsPerPixel;
  check.loadPeakBytes = loadPeakBytes(check.shape, fit);
  check.textureBytes = textures != nullptr ? textureStorageBytes(pixels, *textures) : 0;
  check.needBytes = loadNeedBytes(check.shape, fit, textures);
}

ofPictureCheck ofCheckPicture(const std::string& path, bool useTexture, const ofMemorySource& memory) {
  const ofTextureLimit textures = useTexture ? ofTexture::limit() : ofTextureLimit();
  return ofCheckPicture(path, useTexture ? &textures : nullptr, memory);
}

ofPictureCheck ofCheckPicture(const std::string& path, const ofTextureLimit* textures, const ofMemorySource& memory) {
  ofPictureCheck check;
  if (textures != nullptr) check.fitLimit = *textures;
  check.regularFile = isRegularFile(path, check.fileBytes);
  if (!check.regularFile) return check;
  // The program reads no more of the file than a header may take: whatever runs on its
  // bytes beyond that (the decoder's identification, header-only loads, the decode) runs
  // in a confined child.
  const ofPictureIdentity identity = ofIdentifyPicture(path);
  check.format = identity.format;
  check.formatReadable = check.format != FIF_UNKNOWN && FreeImage_FIFSupportsReading(check.format);
  if (!check.formatReadable) return check;

  // A few hundred bytes can declare a picture of many gigabytes, a PNG chunk of two, or
  // thousands of passes over a picture: what cannot be decoded in bounded work, drawn or
  // held is refused before the decoder starts on it.
  check.structureSound = ofPictureStructureIsSound(check.format, path, &check.pastBudget);
  if (!check.structureSound) return check;
  if (identity.headerRead) {
    check.header = identity.header;
    check.shape = identity.shape;
  } else {
    bool headerPastBudget = false;
    check.header = ofReadPictureHeader(check.format, path, check.shape, &headerPastBudget);
    check.pastBudget = check.pastBudget || headerPastBudget;
  }
  // Known whether or not the size is: a picture whose size only its decode tells may take
  // what is left, and no more.
  check.availableBytes = memory.read();
  if (!check.sized()) {
    check.limits = pictureDecodeLimits(nullptr, 0, check.availableBytes);
    return check;
  }
  weighTheClaim(check, path);
  if (!check.plausible) return check;
  // A picture larger than the textures is loaded scaled down to fit them, and its load is
  // judged as it will happen.
  const PictureFit fit = fitToTextures(check.shape, check.format, textures);
  check.fitsTexture = fit.width != 0 && !fit.scaled;
  check.textureLimitAsked = textures != nullptr;
  check.largestTextureSide = textures != nullptr ? textures->largestSide : 0;
  check.scaledToFit = fit.scaled;
  weighTheLoad(check, fit, textures);
  // The child waiting for the next decode holds memory ready, which this load would decode
  // into: a picture that needs that memory has it back before it is judged.
  if (check.needBytes > check.availableBytes && endWaitingDecoder())
    check.availableBytes = memory.read();
  // A picture drawn through a texture is shown scaled rather than not at all, when a
  // smaller fit's load fits the memory its own cannot.
  if (check.needBytes > check.availableBytes && textures != nullptr && fit.width != 0) {
    const MemoryFit smaller = fitToMemory(check.shape, check.format, fit, *textures, check.availableBytes);
    if (smaller.fit.width != 0) {
      check.scaledForMemory = true;
      check.texturesFitWidth = fit.width;
      check.texturesFitHeight = fit.height;
      check.texturesFitNeedBytes = check.needBytes;
      check.fitLimit = smaller.limit;
      weighTheLoad(check, smaller.fit, textures);
    }
  }
  check.limits = pictureDecodeLimits(&check.shape, check.loadPeakBytes, check.availableBytes);
  return check;
}

bool ofPictureCheck::allowsDecoding() const {
  if (!regularFile || !formatReadable || !structureSound || header == ofHeaderReading::refused) return false;
  return !sized() || (plausible && shownWidth != 0 && needBytes <= availableBytes);
}

static std::string megabytes(size_t bytes) {
  char text[32];
  snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
  return text;
}

const char* ofWalkedParts(FREE_IMAGE_FORMAT format) {
  if (format != FIF_UNKNOWN && (format == heifFormat() || format == jxlFormat())) return "boxes";
  switch (format) {
    case FIF_PICT: return "opcodes";
    case FIF_XBM: return "lines";
    case FIF_JPEG: return "markers";
    case FIF_GIF: return "blocks";
    case FIF_JP2: return "boxes";
    default: return "chunks";
  }
}

std::string ofPictureCheck::whyRefused() const {
  if (!regularFile) return "not a regular file";
  if (!formatReadable) return "not a picture format FreeImage reads";
  char text[200];
  if (!structureSound) {
    snprintf(text, sizeof text,
             "its structure would make the decoder work without end (a chunk past the end of the file, or more "
             "than %zu scans)",
             OF_MAX_JPEG_SCANS);
    return text;
  }
  if (header == ofHeaderReading::refused) {
    if (!pastBudget) return "a header the decoder refuses or never finishes";
    const char* const name = FreeImage_GetFormatFromFIF(format);
    snprintf(text, sizeof text, "the %s's %s run past what a header may take", name, ofWalkedParts(format));
    return text;
  }
  if (!sized()) return "";
  if (!plausible) {
    const char* const name = FreeImage_GetFormatFromFIF(format);
    snprintf(text, sizeof text,
             boundByCoding ? "declares %ux%u pixels, which %" PRIu64 " bytes of %s cannot hold"
                           : "declares %ux%u pixels, more than %" PRIu64 " bytes of %s are given to decode",
             shape.width, shape.height, fileBytes, name);
    return text;
  }
  // Textures of no size: there was no display (no current OpenGL context) to ask.
  if (shownWidth == 0 && textureLimitAsked && largestTextureSide <= 0)
    return "no display to draw it on: with no OpenGL context current, no texture size is known";
  if (shownWidth == 0) return "too large a picture to be drawn";
  if (needBytes <= availableBytes) return "";
  const std::string needs = "needs " + megabytes(needBytes) + " and " + megabytes(availableBytes) + " is available";
  if (!scaledToFit) return "its load " + needs;
  snprintf(text, sizeof text, "larger than this display's textures (%d pixels a side), and its load scaled to %ux%u ",
           largestTextureSide, shownWidth, shownHeight);
  return text + needs;
}

std::string ofPictureCheck::howScaledForMemory() const {
  if (!scaledForMemory) return "";
  char text[200];
  snprintf(text, sizeof text, "scaled to %ux%u for the memory left: at %ux%u its load needs %s and %s is available",
           shownWidth, shownHeight, texturesFitWidth, texturesFitHeight, megabytes(texturesFitNeedBytes).c_str(),
           megabytes(availableBytes).c_str());
  return text;
}
