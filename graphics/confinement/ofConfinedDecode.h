// Decoding in a confined child process. Whatever a decoder does wrong on a file (a crash, a
// hang, memory without end, a write where it should not) ends the child, never the program:
// the caller sees a decode that failed, and why.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Every way a confined decode can end.
enum class ofDecodeEnd {
  decoded,      // pixels came back
  refused,      // the decoder found no picture it could give
  crashed,      // a signal ended the child: a fault, an abort, a call outside its allow-list
  timedOut,     // past its deadline or its processor time, and killed
  outOfMemory,  // it needed more memory than it was allowed
  notStarted,   // no confined child could be had: fork, shared memory or the filter failed
};

// Bounds on one decode, set in the child before it reads a byte.
struct ofDecodeLimits {
  size_t memoryBytes = 0;  // what the child may take beyond what it starts with
  double seconds = 0;      // its deadline, in wall-clock and in processor time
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

// Where the decoding work, in the child, puts its pixels: memory shared with the parent.
class ofPixelOutlet {
public:
  explicit ofPixelOutlet(int sharedMemory) : sharedMemory_(sharedMemory) {}
  // Memory for w by h pixels of bitsPerPixel (8, 24 or 32), rows packed with no gap; null
  // when it cannot be had. One picture a decode.
  unsigned char* reserve(int w, int h, int bitsPerPixel);

  int width = 0, height = 0, bitsPerPixel = 0;  // of the reserved picture

private:
  int sharedMemory_;
};

// The pixels a child decoded, mapped read-only from the memory it shared, until destroyed.
class ofDecodedPixels {
public:
  ofDecodedPixels() = default;
  ~ofDecodedPixels();
  ofDecodedPixels(const ofDecodedPixels&) = delete;
  ofDecodedPixels& operator=(const ofDecodedPixels&) = delete;

  int width = 0, height = 0, bitsPerPixel = 0;
  const unsigned char* bytes() const { return bytes_; }
  size_t size() const { return size_; }

  // Takes a mapping of size bytes (the previous one, if any, is unmapped).
  void adopt(const unsigned char* bytes, size_t size);

private:
  const unsigned char* bytes_ = nullptr;
  size_t size_ = 0;
};

// The decoding work: runs in the child, puts one picture in the outlet and says decoded,
// or says refused or outOfMemory.
using ofDecodeWork = std::function<ofDecodeEnd(ofPixelOutlet&)>;

// Runs work in a child process confined before it starts: no new privileges, no core dump,
// an address-space limit of limits.memoryBytes beyond what it starts with, a processor-time
// limit and a deadline of limits.seconds, and a system-call filter that lets it read files,
// map and free memory, write to its parent and exit, and kills it on anything else. The
// child runs no exit handlers. Returns when the child has ended and been reaped, leaving no
// descriptor or shared memory behind; on decoded, pixels holds the picture.
ofDecodeReport ofDecodeConfined(const ofDecodeWork& work, const ofDecodeLimits& limits, ofDecodedPixels& pixels);
