# Installs the runtime for applications of other programmers, as the "dev" component: its
# public headers (those whose names begin with "of") in include/vitrine/, the static library, a CMake package (vitrine::runtime)
# with its version file, and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VITRINE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vitrine)

file(GLOB VITRINE_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/app/of*.h ${PROJECT_SOURCE_DIR}/events/of*.h
     ${PROJECT_SOURCE_DIR}/graphics/of*.h ${PROJECT_SOURCE_DIR}/utils/of*.h ${PROJECT_SOURCE_DIR}/utils/memory/of*.h)
install(FILES ${VITRINE_PUBLIC_HEADERS} DESTINATION include/vitrine COMPONENT dev)
install(TARGETS vitrine_runtime EXPORT vitrineTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(EXPORT vitrineTargets NAMESPACE vitrine:: DESTINATION ${VITRINE_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vitrineConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vitrineConfig.cmake INSTALL_DESTINATION ${VITRINE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vitrineConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vitrineConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/vitrineConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/FindFreeImageTarget.cmake DESTINATION ${VITRINE_CMAKE_DIR} COMPONENT dev)

# The prefix is found from where the file is, so that an install moved or unpacked elsewhere still works.
file(RELATIVE_PATH PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" PC_TO_PREFIX "${PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vitrine.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vitrine.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vitrine.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Debian wants each package's own copyright and changelog.
install(FILES ${PROJECT_SOURCE_DIR}/deploy/copyright ${PROJECT_BINARY_DIR}/deploy/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vitrine-dev COMPONENT dev)
