#include "jxlDecoding.h"

#include "colourConversion.h"
#include "decoderFormats.h"
#include "formatPlugin.h"
#include "headers/jxl.h"
#include "jxlLibrary.h"

#include <FreeImage.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The decoder, destroyed on every way out.
struct Decoder {
  const JxlCalls& jxl;
  JxlDecoder* decoder;
  ~Decoder() {
    if (decoder != nullptr) jxl.destroy(decoder);
  }
};

// The white points a colour encoding names besides D65, CIE xy.
const double equalEnergyWhite[2] = {1 / 3.0, 1 / 3.0}, dciWhite[2] = {0.314, 0.351};

bool isHdr(const JxlColorEncoding& encoding) {
  return encoding.transfer_function == JXL_TRANSFER_FUNCTION_PQ ||
         encoding.transfer_function == JXL_TRANSFER_FUNCTION_HLG;
}

// BT.2408's reference white, in candelas a square metre: shown as sRGB's white.
const double referenceWhite = 203;

// Light in candelas a square metre from a PQ number (SMPTE ST 2084).
double pqLight(double number) {
  const double m1 = 2610 / 16384.0, m2 = 2523 / 4096.0 * 128, c1 = 3424 / 4096.0, c2 = 2413 / 4096.0 * 32,
               c3 = 2392 / 4096.0 * 32;
  const double power = std::pow(std::clamp(number, 0.0, 1.0), 1 / m2);
  return 10000 * std::pow(std::max(power - c1, 0.0) / (c2 - c3 * power), 1 / m1);
}

// Scene light, 0 to 1, from an HLG number (BT.2100).
double hlgScene(double number) {
  const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
  number = std::clamp(number, 0.0, 1.0);
  return number <= 0.5 ? number * number / 3 : (std::exp((number - c) / a) + b) / 12;
}

uint8_t srgbNumber(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return uint8_t(std::lround(encoded * 255));
}

// An HDR picture's numbers (PQ or HLG), 16-bit, as light relative to reference white, then
// on sRGB's curve, in the picture's own primaries, into 8-bit numbers in place: PQ's light
// as it says; HLG's scene light through BT.2100's system gamma for a display of 1000 cd/m²,
// on the luminance of its primaries. Reference white is sRGB's white, and light above it is
// clipped.
void hdrToSrgbCurve(std::vector<uint8_t>& pixels, size_t count, unsigned channels, bool pq, const double* luma) {
  // Each 16-bit number's light (PQ) or scene light (HLG), once.
  std::vector<float> light(65536);
  for (size_t number = 0; number < light.size(); number++)
    light[number] = float(pq ? pqLight(number / 65535.0) / referenceWhite : hlgScene(number / 65535.0));
  const uint16_t* from = reinterpret_cast<const uint16_t*>(pixels.data());
  uint8_t* to = pixels.data();
  for (size_t i = 0; i < count; i++, from += channels, to += channels) {
    double rgb[3] = {light[from[0]], light[from[1]], light[from[2]]};
    if (!pq) {
      const double luminance = luma[0] * rgb[0] + luma[1] * rgb[1] + luma[2] * rgb[2];
      const double gain = 1000 * std::pow(std::max(luminance, 1e-6), 0.2) / referenceWhite;
      for (double& c : rgb) c *= gain;
    }
    // Read before written: the 8-bit pixel is behind its 16-bit one.
    const uint16_t alpha = channels == 4 ? from[3] : 0;
    for (int c = 0; c < 3; c++) to[c] = srgbNumber(rgb[c]);
    if (channels == 4) to[3] = uint8_t((alpha + 128) / 257);
  }
}

// A colour encoding as a profile: its primaries (a grey picture's are sRGB's: it has none
// of its own), its white and its curve. An HDR picture's numbers are on sRGB's curve by
// then. Empty for a curve no profile of ours says.
std::string profileOf(const JxlColorEncoding& encoding) {
  const bool grey = encoding.color_space == JXL_COLOR_SPACE_GRAY;
  const double *red = bt709Primaries.red, *green = bt709Primaries.green, *blue = bt709Primaries.blue;
  const char* name = "sRGB";
  if (!grey && encoding.primaries == JXL_PRIMARIES_2100)
    red = bt2020Primaries.red, green = bt2020Primaries.green, blue = bt2020Primaries.blue, name = "BT.2020";
  else if (!grey && encoding.primaries == JXL_PRIMARIES_P3)
    red = displayP3Primaries.red, green = displayP3Primaries.green, blue = displayP3Primaries.blue, name = "Display P3";
  else if (!grey && encoding.primaries == JXL_PRIMARIES_CUSTOM)
    red = encoding.primaries_red_xy, green = encoding.primaries_green_xy, blue = encoding.primaries_blue_xy,
    name = "JPEG XL colour encoding";
  const double* white = d65White;
  if (encoding.white_point == JXL_WHITE_POINT_E) white = equalEnergyWhite;
  if (encoding.white_point == JXL_WHITE_POINT_DCI) white = dciWhite;
  if (encoding.white_point == JXL_WHITE_POINT_CUSTOM) white = encoding.white_point_xy;
  if (white != d65White && red == bt709Primaries.red) name = "JPEG XL colour encoding";
  if (encoding.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA)
    return iccProfileWithGamma(red, green, blue, white, 1 / encoding.gamma, name);
  // A curve it leaves unknown is taken for sRGB's, as a picture without a profile is.
  const int transfer = isHdr(encoding) || encoding.transfer_function == JXL_TRANSFER_FUNCTION_UNKNOWN
                           ? int(JXL_TRANSFER_FUNCTION_SRGB)
                           : int(encoding.transfer_function);
  return iccProfileFromPrimaries(red, green, blue, white, transfer, name);
}

// What the pixels' colours are, as the decoder gives them.
struct PixelColours {
  bool encoded = false;       // a colour encoding says them; else an ICC profile
  JxlColorEncoding encoding{};
  std::string icc;
};

// The pixels' colours, once the decoder has read the file's. A picture coded in XYB (lossy)
// is asked for in sRGB, which libjxl makes of it itself; one coded in its own colours
// comes in them.
bool readColours(const JxlCalls& jxl, JxlDecoder* decoder, const JxlBasicInfo& info, PixelColours& colours) {
  if (!info.uses_original_profile) {
    JxlColorEncoding srgb{};
    srgb.color_space = info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
    srgb.white_point = JXL_WHITE_POINT_D65;
    srgb.primaries = JXL_PRIMARIES_SRGB;
    srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
    srgb.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
    jxl.setPreferredProfile(decoder, &srgb);
  }
  if (jxl.encodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &colours.encoding) == JXL_DEC_SUCCESS) {
    colours.encoded = true;
    return true;
  }
  size_t size = 0;
  if (jxl.iccProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || size == 0 ||
      size > largestColourProfile)
    return false;
  colours.icc.resize(size);
  return jxl.iccProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                        reinterpret_cast<uint8_t*>(&colours.icc[0]), size) == JXL_DEC_SUCCESS;
}

// The file's bytes, whole: libjxl decodes from memory.
bool readWhole(FreeImageIO* io, fi_handle handle, std::vector<uint8_t>& bytes) {
  const long start = io->tell_proc(handle);
  io->seek_proc(handle, 0, SEEK_END);
  const long end = io->tell_proc(handle);
  io->seek_proc(handle, start, SEEK_SET);
  // The decoder's reads count bytes in an unsigned int.
  if (end <= start || uint64_t(end - start) > UINT_MAX) return false;
  bytes.resize(size_t(end - start));
  return io->read_proc(bytes.data(), unsigned(bytes.size()), 1, handle) == 1;
}

// The picture (an animation's first frame, composed), decoded to 8-bit RGB or RGBA, upright
// unless asked as stored, in a bitmap of the decoder's (rows bottom first, blue first),
// with its colours' profile.
FIBITMAP* DLL_CALLCONV load(FreeImageIO* io, fi_handle handle, int, int flags, void*) {
  const JxlCalls* jxl = jxlCalls();
  std::vector<uint8_t> file, decoded;
  try {
    if (jxl == nullptr || !readWhole(io, handle, file)) return nullptr;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return nullptr;
  }
  Decoder decoder{*jxl, jxl->create(nullptr)};
  if (decoder.decoder == nullptr ||
      jxl->subscribeEvents(decoder.decoder, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS ||
      jxl->setKeepOrientation(decoder.decoder, (flags & LOAD_AS_STORED) != 0) != JXL_DEC_SUCCESS ||
      jxl->setUnpremultiplyAlpha(decoder.decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
      jxl->setInput(decoder.decoder, file.data(), file.size()) != JXL_DEC_SUCCESS)
    return nullptr;
  jxl->closeInput(decoder.decoder);

  JxlBasicInfo info{};
  PixelColours colours;
  JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  bool hdr = false, done = false;
  while (!done) {
    switch (jxl->processInput(decoder.decoder)) {
      case JXL_DEC_BASIC_INFO:
        if (jxl->basicInfo(decoder.decoder, &info) != JXL_DEC_SUCCESS) return nullptr;
        format.num_channels = info.alpha_bits > 0 ? 4 : 3;
        break;
      case JXL_DEC_COLOR_ENCODING:
        if (!readColours(*jxl, decoder.decoder, info, colours)) return nullptr;
        hdr = colours.encoded && isHdr(colours.encoding);
        if (hdr) format.data_type = JXL_TYPE_UINT16;
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        size_t size = 0;
        if (jxl->imageOutBufferSize(decoder.decoder, &format, &size) != JXL_DEC_SUCCESS) return nullptr;
        try {
          decoded.resize(size);
        } catch (const std::bad_alloc&) {
          errno = ENOMEM;
          return nullptr;
        }
        if (jxl->setImageOutBuffer(decoder.decoder, &format, decoded.data(), size) != JXL_DEC_SUCCESS) return nullptr;
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        done = true;
        break;
      default:  // an error, the file cut short, or its end with no picture
        return nullptr;
    }
  }

  // Turned a quarter either way, the picture's sides are exchanged.
  const bool sideways = (flags & LOAD_AS_STORED) == 0 && info.orientation >= JXL_ORIENT_TRANSPOSE;
  const unsigned w = sideways ? info.ysize : info.xsize, h = sideways ? info.xsize : info.ysize;
  const unsigned channels = format.num_channels;
  if (hdr) {
    static const double bt2020Luma[3] = {0.2627, 0.6780, 0.0593}, bt709Luma[3] = {0.2126, 0.7152, 0.0722};
    hdrToSrgbCurve(decoded, size_t(w) * h, channels, colours.encoding.transfer_function == JXL_TRANSFER_FUNCTION_PQ,
                   colours.encoding.primaries == JXL_PRIMARIES_2100 ? bt2020Luma : bt709Luma);
  }
  FIBITMAP* bitmap = bitmapFromRows(decoded.data(), size_t(w) * channels, w, h, channels);
  if (bitmap == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::string profile = colours.encoded ? profileOf(colours.encoding) : colours.icc;
  if (!profile.empty()) FreeImage_CreateICCProfile(bitmap, &profile[0], long(profile.size()));
  return bitmap;
}

BOOL DLL_CALLCONV validate(FreeImageIO* io, fi_handle handle) {
  unsigned char head[12];
  const unsigned length = io->read_proc(head, 1, sizeof head, handle);
  return isJxlStart(head, length);
}

struct JxlFormat {
  static constexpr const char* name = JXL_FORMAT_NAME;
  static constexpr const char* description = "JPEG XL, through libjxl";
  static constexpr const char* extensions = "jxl";
  static constexpr const char* mimeType = "image/jxl";
  static constexpr FI_LoadProc load = ::load;
  static constexpr FI_ValidateProc validate = ::validate;
};

}  // namespace

void registerJxlFormat() {
  registerFormatPlugin<JxlFormat>();
}
