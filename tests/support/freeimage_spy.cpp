/*
 * Counts and reports each wrapped start and shutdown of FreeImage, then hands it on to the
 * library's own function.
 */
#include "freeimage_spy.h"

#include <FreeImage.h>

// A local static is constructed at first use, so it is ready even for a call made while other
// globals are being set up.
FreeImageCalls& freeImageCalls() {
  static FreeImageCalls calls;
  return calls;
}

extern "C" {
void __real_FreeImage_Initialise(BOOL loadLocalPluginsOnly);
void __real_FreeImage_DeInitialise();

void __wrap_FreeImage_Initialise(BOOL loadLocalPluginsOnly) {
  freeImageCalls().initialise++;
  if (freeImageCalls().report != nullptr) freeImageCalls().report("decoder started");
  __real_FreeImage_Initialise(loadLocalPluginsOnly);
}

void __wrap_FreeImage_DeInitialise() {
  freeImageCalls().deinitialise++;
  if (freeImageCalls().report != nullptr) freeImageCalls().report("decoder shut down");
  __real_FreeImage_DeInitialise();
}
}
