#include "confinement.h"

#include "childProcess.h"
#include "headerReading.h"
#include "headers/heif.h"
#include "heifLibrary.h"
#include "pictureDecoding.h"
#include "pictureLimits.h"

#include <cstring>

ofDecodeReport runConfined(const DecodeRequest& request, ofPixels& into) {
  // The child's pixels arrive in a buffer of their own, so that a decode that fails half
  // way leaves the record as it was.
  ofPixels received;
  ChildInlet inlet;
  inlet.destination = [&](int w, int h, int bitsPerPixel) {
    return ofAllocatePixels(received, w, h, bitsPerPixel) ? received.pixels : nullptr;
  };
  const ChildWork decode = [&](ChildOutlet& outlet) {
    return decodePictureInto(request.path, request.format, request.textures, request.upright, outlet);
  };
  // libheif is loaded only into a child that decodes a HEIF file, before it confines itself.
  const ofDecodeReport report = runInChild(decode, pictureDecodeLimits(request.shape, request.availableBytes), inlet,
                                           request.format == heifFormat() ? loadHeifLibrary : nullptr);
  if (report.end != ofDecodeEnd::decoded) {
    ofFreePixels(received);
    return report;
  }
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
