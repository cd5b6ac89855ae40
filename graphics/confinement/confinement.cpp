#include "confinement.h"

#include "childPool.h"
#include "decoders/decoderFormats.h"
#include "decoders/headerReading.h"
#include "decoders/pictureDecoding.h"
#include "footprint/pictureLimits.h"
#include "ofLibraryShutdown.h"
#include "ofPictureHeap.h"

#include <cstring>

static bool decoderStarted = false;

void closeDecoding() {
  if (!decoderStarted) return;
  FreeImage_DeInitialise();
  decoderStarted = false;
}

void prepareDecoding() {
  if (decoderStarted) return;
  ofPreparePictureMemory();
  FreeImage_Initialise(false);
  registerOurFormats();
  decoderStarted = true;
  // The runner's exit hook shuts the decoder down before the application's exit.
  ofAddLibraryShutdown(closeDecoding);
}

// The child waiting for the next decode, and the memory it makes ready: what the last sized
// picture's load held at its peak. The first is started for the first load, whose own size
// sets it; a picture whose size is known only once decoded leaves it.
static ChildPool decodingChildren;
static size_t lastLoadPeakBytes = 0;

bool endWaitingDecoder() {
  return decodingChildren.end();
}

void dismissWaitingDecoder() {
  decodingChildren.dismiss();
}

pid_t waitingDecoder() {
  return decodingChildren.waiting();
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
  inlet.expected = request.expected;
  const ChildWork work =
      decodingWork(request.path, request.format, request.textures, request.upright, request.convertColours);
  ofDecodeReport report;
  if (const DecoderLibrary* library = decoderLibraryFor(request.format)) {
    // A library of our own decoders' is loaded only into a child that decodes a file of its
    // format, before it confines itself: one started for it, and the waiting child's memory
    // is given back for it.
    endWaitingDecoder();
    report = runInNewChild(work, request.limits, inlet, library->load);
    if (report.end == ofDecodeEnd::notStarted && !report.refusal.empty()) report.refusal = library->whyRefused;
  } else {
    if (request.peakBytes != 0) lastLoadPeakBytes = request.peakBytes;
    report = decodingChildren.run(work, request.limits, inlet, lastLoadPeakBytes, request.bytesAfter);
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
  const ofDecodeReport report = runInNewChild(identifyingWork(request.path, request.format, request.readInTheProgram),
                                              headerReadingLimits(request.path), inlet);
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
