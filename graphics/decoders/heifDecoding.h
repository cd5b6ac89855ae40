// HEIC and AVIF, decoded with libheif in the confined child: a picture format of our own,
// registered with the decoder beside its own, so that a HEIF file is identified, checked,
// confined and converted as every other picture is.
#pragma once

// Registers the format with the decoder, as "HEIF"; once each time the decoder starts.
// Loading a file of it needs libheif loaded first (loadHeifLibrary, in the child); without
// it a load gives no picture.
void registerHeifFormat();
