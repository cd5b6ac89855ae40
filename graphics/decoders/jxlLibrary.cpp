/*
 * Opens libjxl at run time and fills one table of function pointers that the whole process shares.
 * The table is handed out only once every call in it has been found, so a caller tests one pointer
 * for null instead of each call.
 */
#include "jxlLibrary.h"

#include <dlfcn.h>

namespace {
JxlCalls calls;
bool loaded = false;

// Call is deduced from the table's field, so dlsym's untyped address takes the type libjxl's own
// header declares.
template <typename Call>
bool find(void* library, Call& call, const char* name) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  return call != nullptr;
}
}  // namespace

bool loadJxlLibrary() {
  if (loaded) return true;
  // Local: its symbols stay its own. Without a parallel runner it decodes on the calling
  // thread, as the child must.
  void* library = dlopen("libjxl.so.0.7", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  // The first name not found ends the chain, leaving loaded false and the table withheld. The
  // library stays open after success, since the calls point into it.
  loaded = find(library, calls.create, "JxlDecoderCreate") && find(library, calls.destroy, "JxlDecoderDestroy") &&
           find(library, calls.subscribeEvents, "JxlDecoderSubscribeEvents") &&
           find(library, calls.setKeepOrientation, "JxlDecoderSetKeepOrientation") &&
           find(library, calls.setUnpremultiplyAlpha, "JxlDecoderSetUnpremultiplyAlpha") &&
           find(library, calls.setInput, "JxlDecoderSetInput") &&
           find(library, calls.closeInput, "JxlDecoderCloseInput") &&
           find(library, calls.processInput, "JxlDecoderProcessInput") &&
           find(library, calls.basicInfo, "JxlDecoderGetBasicInfo") &&
           find(library, calls.encodedProfile, "JxlDecoderGetColorAsEncodedProfile") &&
           find(library, calls.iccProfileSize, "JxlDecoderGetICCProfileSize") &&
           find(library, calls.iccProfile, "JxlDecoderGetColorAsICCProfile") &&
           find(library, calls.setPreferredProfile, "JxlDecoderSetPreferredColorProfile") &&
           find(library, calls.imageOutBufferSize, "JxlDecoderImageOutBufferSize") &&
           find(library, calls.setImageOutBuffer, "JxlDecoderSetImageOutBuffer");
  return loaded;
}

const JxlCalls* jxlCalls() {
  return loaded ? &calls : nullptr;
}
