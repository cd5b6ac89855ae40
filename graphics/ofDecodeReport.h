// How the load of a picture ended: decoded, refused by the checks before any decoding (and
// why), or how the confined child that decoded it failed. One report a load; a program that
// wants to say why a picture did not show asks ofLastDecode (ofImage.h) and says
// ofDescribeDecode of it.
#pragma once

#include <cstddef>
#include <string>

// Bounds on one confined child, set in it before it reads a byte.
struct ofDecodeLimits {
  size_t memoryBytes = 0;  // what the child may take beyond what it starts with
  double seconds = 0;      // its deadline, in wall-clock and in processor time
};

// Every way a load can end.
enum class ofDecodeEnd {
  decoded,         // pixels came back
  refusedByCheck,  // the checks before decoding refused the file: the report says why
  refused,         // the decoder found no picture it could give
  crashed,         // a signal ended the child: a fault, an abort, a call outside its allow-list
  timedOut,        // past its deadline or its processor time, and killed
  outOfMemory,     // it needed more memory than it was allowed
  notStarted,      // no confined child could be had: the channel, fork or the filter failed
};

// What became of a decoded picture's colours: its numbers as stored (it has no profile, or
// sRGB's), converted from its colour profile into sRGB's, its profile unreadable (or not
// one of its pixels) and its numbers shown as sRGB, or its numbers as stored because the
// load asked for them so.
enum class ofColourProfile { none, converted, unreadable, keptAsStored };

// What happened to one load.
struct ofDecodeReport {
  ofDecodeEnd end = ofDecodeEnd::notStarted;
  // Why, in words: when refused by the check, its reason ("larger than this display's
  // textures ..."); when not started, what could not be had, where that is known ("libheif,
  // which decodes HEIC and AVIF, could not be loaded").
  std::string refusal;
  int signal = 0;       // when crashed by a signal: which one
  int exitStatus = 0;   // when crashed by exiting with a status of its own (a sanitizer's report)
  ofDecodeLimits limits;
  double seconds = 0;   // how long the child ran
  ofColourProfile colour = ofColourProfile::none;  // when decoded
  std::string profileName;                         // the colour profile's own name, when it has one
};

// What became of a decoded picture's colours, in words for a person: "converted from its
// colour profile (Display P3)", "its colour profile could not be read: shown as sRGB", or
// nothing where its numbers were taken as they are.
std::string ofDescribeColours(const ofDecodeReport& report);

// The report in words, for a person: "decoded", the check's reason, "the decoder crashed
// on it (SIGSEGV)", "the decoder ran past 4 s", "the decoder needed more than 900 MB".
std::string ofDescribeDecode(const ofDecodeReport& report);
