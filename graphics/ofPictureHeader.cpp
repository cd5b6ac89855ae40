#include "ofPictureHeader.h"

#include "headers/pictureHeaderReaders.h"
#include "headers/pictureStructure.h"

using HeaderReader = ofHeaderReading (*)(const std::string& path, ofPictureHeader& header);

// Our own readers, for the formats the decoder reads only whole.
static HeaderReader ownReader(FREE_IMAGE_FORMAT format) {
  switch (format) {
    case FIF_GIF: return readGifHeader;
    case FIF_WBMP: return readWbmpHeader;
    case FIF_DDS: return readDdsHeader;
    case FIF_SGI: return readSgiHeader;
    case FIF_IFF: return readIffHeader;
    case FIF_PICT: return readPictHeader;
    case FIF_XBM: return readXbmHeader;
    case FIF_J2K: return readJ2kHeader;
    case FIF_JP2: return readJp2Header;
    case FIF_MNG: return readMngHeader;
    case FIF_KOALA: return readKoalaHeader;
    default: return nullptr;
  }
}

ofPictureHeader ofPictureHeaderOf(FIBITMAP* bitmap) {
  ofPictureHeader header;
  header.width = FreeImage_GetWidth(bitmap);
  header.height = FreeImage_GetHeight(bitmap);
  header.bitsPerPixel = FreeImage_GetBPP(bitmap);
  header.type = FreeImage_GetImageType(bitmap);
  header.colorType = FreeImage_GetColorType(bitmap);
  return header;
}

bool ofCanReadPictureHeader(FREE_IMAGE_FORMAT format) {
  return ownReader(format) != nullptr || FreeImage_FIFSupportsNoPixels(format);
}

ofHeaderReading ofReadPictureHeader(FREE_IMAGE_FORMAT format, const std::string& path, ofPictureHeader& header) {
  if (const HeaderReader reader = ownReader(format)) return reader(path, header);
  if (!FreeImage_FIFSupportsNoPixels(format)) return ofHeaderReading::unknown;

  FIBITMAP* bitmap = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
  if (bitmap == nullptr) return ofHeaderReading::unknown;
  header = ofPictureHeaderOf(bitmap);
  FreeImage_Unload(bitmap);
  return ofHeaderReading::read;
}

bool ofPictureStructureIsSound(FREE_IMAGE_FORMAT format, const std::string& path) {
  switch (format) {
    case FIF_PNG:
    case FIF_MNG:
    case FIF_JNG:
      return chunksFitTheFile(path);
    case FIF_JPEG:
      return countJpegScans(path, OF_MAX_JPEG_SCANS) <= OF_MAX_JPEG_SCANS;
    default:
      return true;
  }
}
