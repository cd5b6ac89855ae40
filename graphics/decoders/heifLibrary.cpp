/*
 * Keeps one process-wide libheif handle and a table of its calls, filled by name at run time.
 * loadHeifLibrary must succeed before heifCalls gives the table out; loaded turns true only when
 * every call was found and heif_init succeeded, so callers never see a partly filled table.
 */
#include "heifLibrary.h"

#include <dlfcn.h>

namespace {
void* library = nullptr;
HeifCalls calls;
bool loaded = false;

template <typename Call>
bool find(Call& call, const char* name) {
  // Looked up through the handle, so the search covers libheif and its dependencies, not the
  // program's own symbols.
  call = reinterpret_cast<Call>(dlsym(library, name));
  return call != nullptr;
}
}  // namespace

// Once loaded, further calls return at once; after a failure, the next call tries everything
// again.
bool loadHeifLibrary() {
  if (loaded) return true;
  // Local: its symbols stay its own, and its codecs' calls into the program's replacements
  // (synchronousWorkers.cpp) are still bound there, the program's symbols coming first.
  library = dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  // The chain stops at the first missing name, leaving later pointers null and loaded false.
  loaded = find(calls.init, "heif_init") && find(calls.contextAlloc, "heif_context_alloc") &&
           find(calls.contextFree, "heif_context_free") &&
           find(calls.setMaxDecodingThreads, "heif_context_set_max_decoding_threads") &&
           find(calls.readFromReader, "heif_context_read_from_reader") &&
           find(calls.primaryImageHandle, "heif_context_get_primary_image_handle") &&
           find(calls.hasAlphaChannel, "heif_image_handle_has_alpha_channel") &&
           find(calls.releaseImageHandle, "heif_image_handle_release") &&
           find(calls.decodingOptionsAlloc, "heif_decoding_options_alloc") &&
           find(calls.decodingOptionsFree, "heif_decoding_options_free") &&
           find(calls.decodeImage, "heif_decode_image") && find(calls.imageWidth, "heif_image_get_width") &&
           find(calls.imageHeight, "heif_image_get_height") &&
           find(calls.planeReadonly, "heif_image_get_plane_readonly") &&
           find(calls.releaseImage, "heif_image_release") &&
           find(calls.colorProfileType, "heif_image_handle_get_color_profile_type") &&
           find(calls.rawColorProfileSize, "heif_image_handle_get_raw_color_profile_size") &&
           find(calls.rawColorProfile, "heif_image_handle_get_raw_color_profile") &&
           find(calls.nclxColorProfile, "heif_image_handle_get_nclx_color_profile") &&
           find(calls.nclxColorProfileFree, "heif_nclx_color_profile_free");
  // Its codecs registered now, while the child may still open their folders.
  loaded = loaded && calls.init(nullptr).code == heif_error_Ok;
  return loaded;
}

const HeifCalls* heifCalls() {
  return loaded ? &calls : nullptr;
}

// Tests the handle, not loaded: symbols can be found here even when a missing call or a failed
// heif_init makes heifCalls give null.
void* heifLibrarySymbol(const char* name) {
  return library != nullptr ? dlsym(library, name) : nullptr;
}
