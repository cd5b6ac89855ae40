#include "confinement.h"

#include "childProcess.h"
#include "headerReading.h"
#include "headers/heif.h"
#include "heifLibrary.h"
#include "pictureDecoding.h"
#include "pictureLimits.h"
#include "standbyChild.h"

#include <cstdint>
#include <cstring>

// A decode request as a standby receives it: its fields, then the path.
struct DecodeRequestHead {
  int32_t format;
  int32_t largestTextureSide;  // 0: drawn without a texture
  uint8_t rectangleTextures;
  uint8_t upright;
  uint8_t convertColours;
};

static std::string encode(const DecodeRequest& request) {
  DecodeRequestHead head = {};
  head.format = int32_t(request.format);
  head.largestTextureSide = request.textures != nullptr ? request.textures->largestSide : 0;
  head.rectangleTextures = request.textures != nullptr && request.textures->rectangle;
  head.upright = request.upright;
  head.convertColours = request.convertColours;
  return std::string(reinterpret_cast<const char*>(&head), sizeof head) + request.path;
}

// The decode, as a standby runs it on a request from encode.
static ofDecodeEnd decodeRequested(const std::string& request, ChildOutlet& outlet) {
  DecodeRequestHead head;
  if (request.size() <= sizeof head) return ofDecodeEnd::refused;
  memcpy(&head, request.data(), sizeof head);
  ofTextureLimit textures;
  textures.largestSide = head.largestTextureSide;
  textures.rectangle = head.rectangleTextures != 0;
  return decodePictureInto(request.substr(sizeof head), FREE_IMAGE_FORMAT(head.format),
                           head.largestTextureSide > 0 ? &textures : nullptr, head.upright != 0, outlet,
                           head.convertColours != 0);
}

// The decoding child forked ahead of each load, and the memory it makes ready: what the
// last sized picture's load held at its peak. The first standby is forked for the first
// load, whose own size sets it; a picture whose size is known only once decoded leaves it.
static ChildStandby decodingStandby(decodeRequested);
static size_t lastFootprint = 0;

bool endDecodingStandby() {
  return decodingStandby.end();
}

pid_t waitingDecodingStandby() {
  return decodingStandby.waiting();
}

// What the child said of the picture's colours, into the report: its words, so an outcome
// of its own and only printable text of the profile's name.
static void takeColourNote(const ColourNote& note, ofDecodeReport& report) {
  const int32_t outcome = note.outcome;
  const bool known = outcome >= int32_t(ofColourProfile::none) && outcome <= int32_t(ofColourProfile::keptAsStored);
  report.colour = known ? ofColourProfile(outcome) : ofColourProfile::unreadable;
  report.profileName.clear();
  for (size_t i = 0; i < sizeof note.profileName && note.profileName[i] != '\0'; i++) {
    const char c = note.profileName[i];
    report.profileName += c >= 32 && c < 127 ? c : '?';
  }
}

ofDecodeReport runConfined(const DecodeRequest& request, ofPixels& into) {
  // The child's pixels arrive in a buffer of their own, so that a decode that fails half
  // way leaves the record as it was.
  ofPixels received;
  ColourNote colour;
  ChildInlet inlet;
  inlet.destination = [&](int w, int h, int bitsPerPixel) {
    return ofAllocatePixels(received, w, h, bitsPerPixel) ? received.pixels : nullptr;
  };
  inlet.colour = &colour;
  // A picture larger than the textures is decoded to the size it is shown at, and its limits
  // are that load's.
  const size_t peak =
      request.shape != nullptr ? loadPeakBytes(*request.shape, fitToTextures(*request.shape, request.format, request.textures)) : 0;
  const ofDecodeLimits limits = pictureDecodeLimits(request.shape, peak, request.availableBytes);
  ofDecodeReport report;
  if (request.format == heifFormat()) {
    // libheif is loaded only into a child that decodes a HEIF file, before it confines
    // itself: a fresh child, and the standby's memory is given back for it.
    endDecodingStandby();
    const ChildWork decode = [&](ChildOutlet& outlet) {
      return decodePictureInto(request.path, request.format, request.textures, request.upright, outlet,
                               request.convertColours);
    };
    report = runInChild(decode, limits, inlet, loadHeifLibrary);
  } else {
    if (request.shape != nullptr) lastFootprint = peak;
    report = decodingStandby.run(encode(request), limits, inlet, lastFootprint);
  }
  if (report.end != ofDecodeEnd::decoded) {
    ofFreePixels(received);
    return report;
  }
  takeColourNote(colour, report);
  if (into.bAllocated && into.width == received.width && into.height == received.height &&
      into.bitsPerPixel == received.bitsPerPixel) {
    // Same size and depth: the record keeps its buffer.
    memcpy(into.pixels, received.pixels,
           size_t(received.width) * size_t(received.height) * size_t(received.bytesPerPixel));
    ofFreePixels(received);
  } else {
    ofFreePixels(into);
    into = received;
  }
  return report;
}

ofDecodeReport runConfined(const HeaderRequest& request, ofPictureIdentity& identity) {
  IdentityAnswer answer = {};
  ChildInlet inlet;
  inlet.answer = &answer;
  inlet.answerSize = sizeof answer;
  const ChildWork identify = [&](ChildOutlet& outlet) {
    return identifyInto(request.path, request.format, request.readInTheProgram, outlet);
  };
  const ofDecodeReport report = runInChild(identify, headerReadingLimits(request.path), inlet);
  identity = ofPictureIdentity();
  if (report.end != ofDecodeEnd::decoded || !identityOf(answer, identity)) {
    identity = ofPictureIdentity();
    identity.format =
        request.format != FIF_UNKNOWN ? request.format : FreeImage_GetFIFFromFilename(request.path.c_str());
    identity.headerRead = true;
    identity.header = ofHeaderReading::refused;
  }
  return report;
}
