/*
 * Fills a shape record from a FreeImage bitmap, orientation left at 1, and turns it for showing:
 * stored 4000 by 3000 under orientation 6 becomes 3000 by 4000.
 */
#include "ofPictureHeader.h"

#include <utility>

ofPictureHeader ofPictureHeaderOf(FIBITMAP* bitmap) {
  ofPictureHeader header;
  header.width = FreeImage_GetWidth(bitmap);
  header.height = FreeImage_GetHeight(bitmap);
  header.bitsPerPixel = FreeImage_GetBPP(bitmap);
  header.type = FreeImage_GetImageType(bitmap);
  header.colorType = FreeImage_GetColorType(bitmap);
  return header;
}

ofPictureHeader ofShownAs(ofPictureHeader shape, unsigned orientation) {
  shape.orientation = orientation;
  if (ofTurnsSideways(orientation)) std::swap(shape.width, shape.height);
  return shape;
}
