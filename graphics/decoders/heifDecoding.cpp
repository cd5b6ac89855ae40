#include "heifDecoding.h"

#include "colourConversion.h"
#include "decoderFormats.h"
#include "formatPlugin.h"
#include "headers/heif.h"
#include "heifLibrary.h"

#include <FreeImage.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// libheif reads the file through the decoder's own input: a FreeImage handle.
struct Input {
  FreeImageIO* io;
  fi_handle handle;
  int64_t size;
};

int64_t position(void* userdata) {
  const Input* in = static_cast<Input*>(userdata);
  return in->io->tell_proc(in->handle);
}

int readBytes(void* data, size_t size, void* userdata) {
  const Input* in = static_cast<Input*>(userdata);
  return size == 0 || in->io->read_proc(data, unsigned(size), 1, in->handle) == 1 ? 0 : 1;
}

int seekTo(int64_t at, void* userdata) {
  const Input* in = static_cast<Input*>(userdata);
  return in->io->seek_proc(in->handle, long(at), SEEK_SET);
}

heif_reader_grow_status waitForSize(int64_t target, void* userdata) {
  return target <= static_cast<Input*>(userdata)->size ? heif_reader_grow_status_size_reached
                                                        : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader reader = {1, position, readBytes, seekTo, waitForSize};

// libheif's objects, released on every way out.
struct Decoding {
  const HeifCalls& heif;
  heif_context* context = nullptr;
  heif_image_handle* primary = nullptr;
  heif_decoding_options* options = nullptr;
  heif_image* image = nullptr;
  ~Decoding() {
    if (image != nullptr) heif.releaseImage(image);
    if (options != nullptr) heif.decodingOptionsFree(options);
    if (primary != nullptr) heif.releaseImageHandle(primary);
    if (context != nullptr) heif.contextFree(context);
  }
};

// The name a colour description's primaries go by (H.273's colour primaries).
const char* primariesName(heif_color_primaries primaries) {
  switch (primaries) {
    case heif_color_primaries_ITU_R_BT_2020_2_and_2100_0: return "BT.2020";
    case heif_color_primaries_SMPTE_EG_432_1: return "Display P3";
    case heif_color_primaries_SMPTE_RP_431_2: return "DCI-P3";
    default: return "HEIF colour description";
  }
}

// Gives the bitmap the image's colour profile: its own ICC profile, or one made from its
// colour description (primaries and transfer). BT.709's primaries with sRGB's or BT.709's
// curve are sRGB's as shown: such a description is given sRGB's own profile, which changes
// no number and is said of as any sRGB profile is (left as stored when asked so).
void attachColourProfile(const HeifCalls& heif, const heif_image_handle* primary, FIBITMAP* bitmap) {
  const heif_color_profile_type type = heif.colorProfileType(primary);
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    const size_t size = heif.rawColorProfileSize(primary);
    if (size == 0 || size > largestColourProfile) return;
    std::string bytes(size, '\0');
    if (heif.rawColorProfile(primary, &bytes[0]).code == heif_error_Ok)
      FreeImage_CreateICCProfile(bitmap, &bytes[0], long(size));
    return;
  }
  heif_color_profile_nclx* nclx = nullptr;
  if (type != heif_color_profile_type_nclx || heif.nclxColorProfile(primary, &nclx).code != heif_error_Ok ||
      nclx == nullptr)
    return;
  const int transfer = int(nclx->transfer_characteristics);
  const bool srgbPrimaries = nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                             nclx->color_primaries == heif_color_primaries_unspecified;
  const bool srgbCurve = transfer == 1 || transfer == 2 || transfer == 6 || transfer == 13 || transfer == 14 ||
                         transfer == 15;
  const double red[2] = {nclx->color_primary_red_x, nclx->color_primary_red_y};
  const double green[2] = {nclx->color_primary_green_x, nclx->color_primary_green_y};
  const double blue[2] = {nclx->color_primary_blue_x, nclx->color_primary_blue_y};
  const double white[2] = {nclx->color_primary_white_x, nclx->color_primary_white_y};
  const bool srgb = srgbPrimaries && srgbCurve;
  const std::string profile =
      srgb ? iccProfileFromPrimaries(bt709Primaries.red, bt709Primaries.green, bt709Primaries.blue, d65White, 13,
                                     "sRGB")
           : iccProfileFromPrimaries(red, green, blue, white, transfer == 2 ? 13 : transfer,
                                     primariesName(nclx->color_primaries));
  if (!profile.empty()) FreeImage_CreateICCProfile(bitmap, const_cast<char*>(profile.data()), long(profile.size()));
  heif.nclxColorProfileFree(nclx);
}

// The primary image, decoded to 8-bit RGB or RGBA (10 and 12 bits reduced), upright unless
// asked as stored (its irot and imir properties not applied), in a bitmap of the decoder's: rows bottom first, blue first.
FIBITMAP* DLL_CALLCONV load(FreeImageIO* io, fi_handle handle, int, int flags, void*) {
  const HeifCalls* heif = heifCalls();
  if (heif == nullptr) return nullptr;
  Input in = {io, handle, 0};
  const long start = io->tell_proc(handle);
  io->seek_proc(handle, 0, SEEK_END);
  in.size = io->tell_proc(handle);
  io->seek_proc(handle, start, SEEK_SET);

  Decoding decoding{*heif};
  decoding.context = heif->contextAlloc();
  if (decoding.context == nullptr) return nullptr;
  // The tiles of a grid decoded on this thread: the child may start none.
  heif->setMaxDecodingThreads(decoding.context, 0);
  if (heif->readFromReader(decoding.context, &reader, &in, nullptr).code != heif_error_Ok ||
      heif->primaryImageHandle(decoding.context, &decoding.primary).code != heif_error_Ok)
    return nullptr;
  const bool alpha = heif->hasAlphaChannel(decoding.primary) != 0;
  decoding.options = heif->decodingOptionsAlloc();
  if (decoding.options == nullptr) return nullptr;
  decoding.options->convert_hdr_to_8bit = 1;
  decoding.options->ignore_transformations = (flags & LOAD_AS_STORED) != 0;
  if (heif->decodeImage(decoding.primary, &decoding.image, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, decoding.options)
          .code != heif_error_Ok)
    return nullptr;

  const int w = heif->imageWidth(decoding.image, heif_channel_interleaved);
  const int h = heif->imageHeight(decoding.image, heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = heif->planeReadonly(decoding.image, heif_channel_interleaved, &stride);
  if (plane == nullptr || w <= 0 || h <= 0) return nullptr;
  FIBITMAP* bitmap = bitmapFromRows(plane, size_t(stride), unsigned(w), unsigned(h), alpha ? 4 : 3);
  if (bitmap == nullptr) return nullptr;
  attachColourProfile(*heif, decoding.primary, bitmap);
  return bitmap;
}

// An ISO base media file of a HEIF brand: its first box is ftyp.
BOOL DLL_CALLCONV validate(FreeImageIO* io, fi_handle handle) {
  unsigned char head[heifStartBytes];
  const unsigned length = io->read_proc(head, 1, sizeof head, handle);
  return isHeifStart(head, length);
}

struct HeifFormat {
  static constexpr const char* name = HEIF_FORMAT_NAME;
  static constexpr const char* description = "HEIF and AVIF (High Efficiency Image File Format), through libheif";
  static constexpr const char* extensions = "heic,heif,hif,avif";
  static constexpr const char* mimeType = "image/heif";
  static constexpr FI_LoadProc load = ::load;
  static constexpr FI_ValidateProc validate = ::validate;
};

}  // namespace

void registerHeifFormat() {
  registerFormatPlugin<HeifFormat>();
}
