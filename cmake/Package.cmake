# The Debian packages, one a component: "vitrine" (the viewer, its tools and service; its
# dependencies computed from the binaries by dpkg-shlibdeps) and "vitrine-dev" (the
# runtime for other applications, needing the dependencies' development packages).
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL viewer dev)
set(CPACK_PACKAGE_NAME vitrine)
set(CPACK_PACKAGE_VENDOR "vitrine developers")
set(CPACK_PACKAGE_CONTACT "vitrine developers <vitrine@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/vitrine")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_VIEWER_PACKAGE_NAME vitrine)
set(CPACK_DEBIAN_VIEWER_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_VIEWER_PACKAGE_SHLIBDEPS ON)
# The launcher asks the X server itself whether it answers (xdpyinfo) and whether the
# viewer's window shows (xwininfo); the kiosk unit runs cage with Xwayland on a seat lent
# by seatd and stops its launcher with pkill, which a desktop does not need. libheif (with
# its codecs) decodes HEIC and AVIF, and libjxl JPEG XL, loaded at run time, so no binary
# names them.
set(CPACK_DEBIAN_VIEWER_PACKAGE_DEPENDS "x11-utils, libheif1, libjxl0.7")
set(CPACK_DEBIAN_VIEWER_PACKAGE_RECOMMENDS "cage, xwayland, seatd, procps")
# The kiosk's user and its pictures' folder are made on install, removed folder on purge.
set(CPACK_DEBIAN_VIEWER_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/deploy/postinst;${PROJECT_BINARY_DIR}/deploy/postrm")
set(CPACK_DEBIAN_VIEWER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_VIEWER_DESCRIPTION "picture viewer for one display
vitrine shows three pictures on a display and advances on a click:
JPEG, PNG, TIFF, WebP, HEIC, AVIF, JPEG XL and the other formats
FreeImage reads, photos upright as their orientation tag says.
It comes with a launcher for any picture folder, a check that says why
a picture will not show, a systemd user service for a desktop session,
and a hardened system service that runs it as a kiosk on the console.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME vitrine-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libfreeimage-dev, libpoco-dev, freeglut3-dev, libglu1-mesa-dev, libgl-dev, libseccomp-dev, liblcms2-dev, libheif1, libjxl0.7, pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION "vitrine application runtime, development files
The runtime vitrine is built on: a GLUT window and frame loop, input
dispatch, event channels, OpenGL 1.x drawing, textures and pictures
decoded by FreeImage (HEIC and AVIF by libheif, JPEG XL by libjxl) in a
confined child process. Headers, a static
library, a CMake package (find_package(vitrine), target
vitrine::runtime) and a pkg-config file.")
include(CPack)
