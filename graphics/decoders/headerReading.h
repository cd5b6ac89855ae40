// Identifying a file and reading its header through the decoder, as the child runs it,
// and the answer it sends back: plain numbers, checked by the parent before they become
// the record's.
#pragma once

#include "confinement/childOutlet.h"
#include "confinement/childWork.h"
#include "ofPictureHeader.h"

#include <FreeImage.h>

#include <cstdint>
#include <string>

struct IdentityAnswer {
  int32_t format;
  uint32_t headerRead, width, height, bitsPerPixel, type, colorType, orientation;
};

// The child's work: the format, by the decoder's signature tests and then by the name,
// unless it is given; and the header through the decoder's header-only load, where it has
// one: for a format given (a reader of ours could not tell), or for one no reader of ours
// reads (ours: whether a reader of ours reads the format).
ofDecodeEnd identifyInto(const std::string& path, FREE_IMAGE_FORMAT given, bool (*ours)(FREE_IMAGE_FORMAT),
                         ChildOutlet& outlet);

// The same as a child's work: its arguments travel in the request's bytes.
ChildWork identifyingWork(const std::string& path, FREE_IMAGE_FORMAT given, bool (*ours)(FREE_IMAGE_FORMAT));

// The identity an answer tells; false when it tells what no file is (a format or a kind
// the decoder does not have).
bool identityOf(const IdentityAnswer& answer, ofPictureIdentity& identity);
