// The decoding of one picture, as the child runs it: the decoder's bitmap, checked once its
// size is known, converted to bytes and put in the outlet in the pixel record's layout
// (ofPixels.h): top row first, rows packed, red before blue.
#pragma once

#include "confinement/childOutlet.h"
#include "confinement/childWork.h"
#include "ofTexture.h"

#include <FreeImage.h>

#include <string>

// Decodes the file in this process, which must be the confined child (or a test that means
// to run the decoder unconfined). textures: the limit the picture must fit, or null when it
// is drawn without one. upright: turned as its orientation tag says, or as stored.
// convertColours: turned from its colour profile into sRGB's numbers, or its numbers as
// stored; the outlet's colour note says which became of them. Says decoded, refused, or
// outOfMemory.
ofDecodeEnd decodePictureInto(const std::string& path, FREE_IMAGE_FORMAT format, const ofTextureLimit* textures,
                              bool upright, ChildOutlet& outlet, bool convertColours = true);

// The same decode as a child's work: its arguments travel in the request's bytes.
ChildWork decodingWork(const std::string& path, FREE_IMAGE_FORMAT format, const ofTextureLimit* textures,
                       bool upright, bool convertColours);
