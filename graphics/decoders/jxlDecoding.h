// JPEG XL, decoded with libjxl in the confined child: a picture format of our own,
// registered with the decoder beside its own, so that a JPEG XL file is identified,
// checked, confined and converted as every other picture is.
#pragma once

// Registers the format with the decoder, as "JPEG XL"; once each time the decoder starts.
// Loading a file of it needs libjxl loaded first (loadJxlLibrary, in the child); without it
// a load gives no picture.
void registerJxlFormat();
