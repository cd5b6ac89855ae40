# Cross-building for arm64 on another machine, in the scratch Debian root scripts/package
# makes (its cross toolchain and the arm64 development packages): Debian's
# aarch64-linux-gnu compilers and pkg-config, the arm64 libraries in their multiarch
# folders, and packages named for arm64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Installed where Debian keeps arm64's libraries (GNUInstallDirs names the multiarch
# folder only when not cross-building).
set(CMAKE_INSTALL_LIBDIR lib/aarch64-linux-gnu CACHE PATH "")
# pkg-config (this machine's) reads the arm64 libraries' files alone.
set(PKG_CONFIG_EXECUTABLE /usr/bin/pkg-config CACHE FILEPATH "")
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
# Headers and libraries of the target only; programs (cmake's own tools) of the machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH /)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
