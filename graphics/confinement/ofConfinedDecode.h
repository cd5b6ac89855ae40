// Decoding in a confined child process. Whatever a decoder does wrong on a file (a crash, a
// hang, memory without end, a write where it should not) ends the child, never the program:
// the caller sees a decode that failed, and why.
#pragma once

#include "ofDecodeLimits.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Every way a confined decode can end.
enum class ofDecodeEnd {
  decoded,      // pixels came back
  refused,      // the decoder found no picture it could give
  crashed,      // a signal ended the child: a fault, an abort, a call outside its allow-list
  timedOut,     // past its deadline or its processor time, and killed
  outOfMemory,  // it needed more memory than it was allowed
  notStarted,   // no confined child could be had: the channel, fork or the filter failed
};

// What happened to one decode.
struct ofDecodeReport {
  ofDecodeEnd end = ofDecodeEnd::notStarted;
  int signal = 0;      // when crashed by a signal: which one
  int exitStatus = 0;  // when crashed by exiting with a status of its own (a sanitizer's report)
  ofDecodeLimits limits;
  double seconds = 0;  // how long the child ran
};

// The report in words, for a person: "the decoder crashed on it (SIGSEGV)", "the decoder ran
// past 4 s", "the decoder needed more than 900 MB".
std::string ofDescribeDecode(const ofDecodeReport& report);

// Where the decoding work, in the child, puts its pixels: a buffer of the child's own,
// sent to the parent through their channel once the work says decoded.
class ofPixelOutlet {
public:
  // Memory for w by h pixels of bitsPerPixel (8, 24 or 32), rows packed with no gap; null
  // when it cannot be had. One picture a decode.
  unsigned char* reserve(int w, int h, int bitsPerPixel);

  int width = 0, height = 0, bitsPerPixel = 0;  // of the reserved picture
  const unsigned char* bytes() const { return buffer_.get(); }
  size_t size() const;

private:
  std::unique_ptr<unsigned char[]> buffer_;
};

// The decoding work: runs in the child, puts one picture in the outlet and says decoded,
// or says refused or outOfMemory.
using ofDecodeWork = std::function<ofDecodeEnd(ofPixelOutlet&)>;

// Where the parent receives the pixels a child sends: a buffer of w × h × bitsPerPixel / 8
// bytes, or null to refuse them (the decode then ends refused). Asked once, before the
// pixels arrive; the buffer holds the whole picture only when the decode ends decoded.
using ofPixelDestination = std::function<unsigned char*(int w, int h, int bitsPerPixel)>;

// Runs work in a child process confined before it starts: no new privileges, no core dump,
// an address-space limit of limits.memoryBytes beyond what it starts with, a processor-time
// limit and a deadline of limits.seconds, and a system-call filter that lets it read files,
// map and free memory, write to its parent and exit, and kills it on anything else. The
// child runs no exit handlers. Its pixels come through the channel straight into the
// destination. Returns when the child has ended and been reaped, leaving no descriptor
// behind.
ofDecodeReport ofDecodeConfined(const ofDecodeWork& work, const ofDecodeLimits& limits,
                                const ofPixelDestination& destination);
