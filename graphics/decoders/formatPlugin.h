// A picture format of our own as one of FreeImage's, decoded by a library FreeImage does
// not know: the plugin FreeImage asks for its name, words and extensions, and its load and
// signature test; and the decoded rows made a bitmap of FreeImage's.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <cstring>

// Format gives, as static members: name, description, extensions (comma-separated),
// mimeType, and load and validate as FreeImage calls them.
template <typename Format>
void DLL_CALLCONV initialiseFormatPlugin(Plugin* plugin, int) {
  memset(plugin, 0, sizeof *plugin);
  plugin->format_proc = []() -> const char* { return Format::name; };
  plugin->description_proc = []() -> const char* { return Format::description; };
  plugin->extension_proc = []() -> const char* { return Format::extensions; };
  plugin->mime_proc = []() -> const char* { return Format::mimeType; };
  plugin->load_proc = Format::load;
  plugin->validate_proc = Format::validate;
}

// Registers the format with the decoder under its name; once each time the decoder starts.
template <typename Format>
void registerFormatPlugin() {
  if (FreeImage_GetFIFFromFormat(Format::name) == FIF_UNKNOWN) FreeImage_RegisterLocalPlugin(initialiseFormatPlugin<Format>);
}

// A bitmap of FreeImage's (rows bottom first, blue first) of w by h pixels from rows of
// 8-bit red, green, blue (and alpha, with 4 channels), top first, `stride` bytes apart;
// null when its memory cannot be had.
FIBITMAP* bitmapFromRows(const uint8_t* rows, size_t stride, unsigned w, unsigned h, unsigned channels);
