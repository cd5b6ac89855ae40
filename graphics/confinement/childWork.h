// The one kind of work a child does, and what crosses between it and the program: the
// records below, as their bytes. Parent and child are the same program (the child is its
// fork), so a record is read as it was written and a task is named by its address.
#pragma once

#include "ofDecodeReport.h"
#include "footprint/pictureFootprint.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

using Clock = std::chrono::steady_clock;

class ChildOutlet;

// The work: a task, run in the child once it is confined and limited, on the bytes of its
// request. It gives its answer or its picture to the outlet and says decoded, or says
// refused or outOfMemory.
using ChildTask = ofDecodeEnd (*)(const std::string& request, ChildOutlet& outlet);

struct ChildWork {
  ChildTask task = nullptr;
  std::string request;
};

// The most a request may hold (a path, and a few numbers before it).
const size_t largestChildRequest = 16384;

// A task's request as it travels: a record of its arguments, plain numbers, then a path.
template <typename Arguments>
ChildWork workOnPath(ChildTask task, const Arguments& arguments, const std::string& path) {
  ChildWork work;
  work.task = task;
  work.request.assign(reinterpret_cast<const char*>(&arguments), sizeof arguments);
  work.request += path;
  return work;
}

// The arguments and the path of such a request, in the task; false when it holds no path.
template <typename Arguments>
bool argumentsOf(const std::string& request, Arguments& arguments, std::string& path) {
  if (request.size() <= sizeof arguments) return false;
  memcpy(&arguments, request.data(), sizeof arguments);
  path = request.substr(sizeof arguments);
  return true;
}

// The descriptors a started child keeps: its channel, where it writes to the program, and
// its work socket, where it reads what the program asks of it.
const int childChannelFd = 3;
const int childWorkSocketFd = 4;

// What a started child says first, once it is confined: the address space its memory limit
// counts from (0 where that cannot be read). Its word is taken: it has read nothing from
// outside yet.
struct ReadyWord {
  uint64_t startingAddressSpace;
};

// What the program sends a child: memory to make ready for the next work, any number of
// times; then its one work, with the memory it may take (which the child fits its heap to),
// followed by the request's bytes.
enum class ChildMessage : uint32_t { makeReady, work };

struct ChildMessageHead {
  ChildMessage kind;
  uint64_t bytes;  // to make ready, or the work's memory
  ChildTask task;  // for work
};

// What a child says of its picture's colours, sent with its size: an ofColourProfile, and
// the profile's own name (its words, which the program takes only as printable text).
struct ColourNote {
  int32_t outcome = 0;
  char profileName[60] = {};
};

// What the child sends once its work is done or under way: the size of its answer, or of
// its picture (and what became of its colours), which follows.
struct Envelope {
  int32_t answerSize, width, height, bitsPerPixel;
  ColourNote colour;
};

// How a child ends when no signal ends it.
enum ChildStatus : int {
  decodedStatus = 0,
  refusedStatus = 10,
  outOfMemoryStatus = 11,
  notConfinedStatus = 12,
  notPreparedStatus = 13,  // what its work needs (a library) could not be loaded
};

// Where the program receives a child's pixels: a buffer of w × h × bitsPerPixel / 8 bytes,
// or null to refuse them (the child then ends refused). Asked before the pixels arrive, for
// the size the child sends; asked ahead too when the inlet expects a size, and then it must
// give the same buffer when asked again for that size. The buffer holds the whole picture
// only when the child ends decoded.
using PixelDestination = std::function<unsigned char*(int w, int h, int bitsPerPixel)>;

// What the program takes from a child: an answer of exactly answerSize bytes into answer,
// or pixels into what destination gives. A child that sends anything else ends refused.
// Pixels expected have their buffer asked for and faulted in while the child works, so
// that their arrival does not wait for fresh memory's first touch (a fault a page).
struct ChildInlet {
  void* answer = nullptr;
  size_t answerSize = 0;
  PixelDestination destination;
  ExpectedPixels expected;
  ColourNote* colour = nullptr;  // where what the child says of its pixels' colours goes, if wanted
};
