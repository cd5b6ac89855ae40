// libheif, for HEIC and AVIF pictures: loaded into a decoding child that has such a file to
// decode, before the child confines itself, and never into the program. A viewer of JPEGs
// so pays nothing for it (some 4 ms and 5 MB to load it with its codecs), and the child's
// filter needs no executable mappings, which loading a library makes.
#pragma once

#include <libheif/heif.h>

// The libheif calls the decoder makes, found in the loaded library.
struct HeifCalls {
  decltype(&heif_init) init;
  decltype(&heif_context_alloc) contextAlloc;
  decltype(&heif_context_free) contextFree;
  decltype(&heif_context_set_max_decoding_threads) setMaxDecodingThreads;
  decltype(&heif_context_read_from_reader) readFromReader;
  decltype(&heif_context_get_primary_image_handle) primaryImageHandle;
  decltype(&heif_image_handle_has_alpha_channel) hasAlphaChannel;
  decltype(&heif_image_handle_release) releaseImageHandle;
  decltype(&heif_decoding_options_alloc) decodingOptionsAlloc;
  decltype(&heif_decoding_options_free) decodingOptionsFree;
  decltype(&heif_decode_image) decodeImage;
  decltype(&heif_image_get_width) imageWidth;
  decltype(&heif_image_get_height) imageHeight;
  decltype(&heif_image_get_plane_readonly) planeReadonly;
  decltype(&heif_image_release) releaseImage;
  decltype(&heif_image_handle_get_color_profile_type) colorProfileType;
  decltype(&heif_image_handle_get_raw_color_profile_size) rawColorProfileSize;
  decltype(&heif_image_handle_get_raw_color_profile) rawColorProfile;
  decltype(&heif_image_handle_get_nclx_color_profile) nclxColorProfile;
  decltype(&heif_nclx_color_profile_free) nclxColorProfileFree;
};

// Loads libheif and its codecs into this process, which must be a decoding child not yet
// confined, and finds its calls. False when the library is not installed, or lacks a call.
bool loadHeifLibrary();

// The calls, once loaded; null before, or when loading failed.
const HeifCalls* heifCalls();

// A symbol of libheif or of the libraries it loaded (its codecs), found past any of the
// same name in the program; null when libheif is not loaded.
void* heifLibrarySymbol(const char* name);
