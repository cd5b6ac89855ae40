# Makes the imported target FreeImage::FreeImage from the installed FreeImage's header and
# library, for the runtime's build and for applications that find the installed runtime.
if(NOT TARGET FreeImage::FreeImage)
  find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
  find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
  add_library(FreeImage::FreeImage UNKNOWN IMPORTED)
  set_target_properties(FreeImage::FreeImage PROPERTIES
    IMPORTED_LOCATION "${FREEIMAGE_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${FREEIMAGE_INCLUDE_DIR}")
endif()
