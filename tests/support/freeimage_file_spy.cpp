/*
 * Stands between the program and six FreeImage functions. With the linker's --wrap, a call to one
 * of them lands in its __wrap_ twin here, which adds one to a shared counter and passes the
 * arguments on unchanged to the __real_ name, the library's own function.
 */
#include "freeimage_file_spy.h"

#include <FreeImage.h>

// Counts from the start of the process and is not reset here, so the cost of one step is the
// difference between two readings.
static int calls = 0;

int freeImageFileCalls() {
  return calls;
}

extern "C" {
// The linker binds these names to the library's functions. They need C linkage because --wrap
// matches plain symbol names, not mangled ones.
FREE_IMAGE_FORMAT __real_FreeImage_GetFileType(const char* filename, int size);
FREE_IMAGE_FORMAT __real_FreeImage_GetFileTypeFromMemory(FIMEMORY* stream, int size);
FIBITMAP* __real_FreeImage_Load(FREE_IMAGE_FORMAT format, const char* filename, int flags);
FIBITMAP* __real_FreeImage_LoadFromMemory(FREE_IMAGE_FORMAT format, FIMEMORY* stream, int flags);
FIBITMAP* __real_FreeImage_LoadFromHandle(FREE_IMAGE_FORMAT format, FreeImageIO* io, fi_handle handle, int flags);
BOOL __real_FreeImage_Validate(FREE_IMAGE_FORMAT format, const char* filename);

FREE_IMAGE_FORMAT __wrap_FreeImage_GetFileType(const char* filename, int size) {
  // Counted before the call, so an attempt that fails counts too.
  calls++;
  return __real_FreeImage_GetFileType(filename, size);
}

FREE_IMAGE_FORMAT __wrap_FreeImage_GetFileTypeFromMemory(FIMEMORY* stream, int size) {
  calls++;
  return __real_FreeImage_GetFileTypeFromMemory(stream, size);
}

FIBITMAP* __wrap_FreeImage_Load(FREE_IMAGE_FORMAT format, const char* filename, int flags) {
  calls++;
  return __real_FreeImage_Load(format, filename, flags);
}

FIBITMAP* __wrap_FreeImage_LoadFromMemory(FREE_IMAGE_FORMAT format, FIMEMORY* stream, int flags) {
  calls++;
  return __real_FreeImage_LoadFromMemory(format, stream, flags);
}

FIBITMAP* __wrap_FreeImage_LoadFromHandle(FREE_IMAGE_FORMAT format, FreeImageIO* io, fi_handle handle, int flags) {
  calls++;
  return __real_FreeImage_LoadFromHandle(format, io, handle, flags);
}

BOOL __wrap_FreeImage_Validate(FREE_IMAGE_FORMAT format, const char* filename) {
  calls++;
  return __real_FreeImage_Validate(format, filename);
}
}
