#include "ofLibraryShutdown.h"

#include <algorithm>
#include <vector>

// Made on first use, so a module may register while globals are constructed, and never
// destroyed: the exit hook that reads it may run after the destructors registered later.
static std::vector<void (*)()>& shutdowns() {
  static std::vector<void (*)()>* registered = new std::vector<void (*)()>;
  return *registered;
}

void ofAddLibraryShutdown(void (*shutdown)()) {
  std::vector<void (*)()>& list = shutdowns();
  if (std::find(list.begin(), list.end(), shutdown) == list.end()) list.push_back(shutdown);
}

void ofShutDownLibraries() {
  for (void (*shutdown)() : shutdowns()) shutdown();
}
