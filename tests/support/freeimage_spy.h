// Counts the image decoder's starts and shutdowns. A program gets these counts by linking
// support/freeimage_spy.cpp with FreeImage_Initialise and FreeImage_DeInitialise wrapped
// (the linker's --wrap, set in tests/CMakeLists.txt).
#pragma once

struct FreeImageCalls {
  int initialise = 0;
  int deinitialise = 0;
  // Called with "decoder started" or "decoder shut down" as each call happens, when set.
  void (*report)(const char* what) = nullptr;
};

FreeImageCalls& freeImageCalls();
