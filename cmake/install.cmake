# What `cmake --install` puts under the prefix: the shared library and the
# kestrune command, the public headers, the bundled instruments with their
# configuration (share/kestrune/kestrune.cfg), kestrune.pc for pkg-config and
# the CMake package (lib/cmake/Kestrune: find_package(Kestrune), target
# Kestrune::kestrune). The folders are GNUInstallDirs' (set in the top
# CMakeLists.txt, which also derives KESTRUNE_LIB_TO_CONFIG_DIR from them).
include(CMakePackageConfigHelpers)

set_target_properties(kestrune_shared PROPERTIES EXPORT_NAME kestrune)
install(TARGETS kestrune_shared EXPORT KestruneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kestrune_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

install(DIRECTORY ${CMAKE_SOURCE_DIR}/instruments/freepats ${CMAKE_SOURCE_DIR}/instruments/soundfonts
  DESTINATION ${KESTRUNE_CONFIG_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/instruments/README.md DESTINATION ${KESTRUNE_CONFIG_INSTALL_DIR})
install(CODE "
set(KESTRUNE_CONFIG_DIR \"${KESTRUNE_CONFIG_INSTALL_DIR}\")
set(KESTRUNE_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
set(KESTRUNE_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
set(KESTRUNE_VERSION \"${PROJECT_VERSION}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/install_files.cmake\")
")

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrune)
install(EXPORT KestruneTargets NAMESPACE Kestrune:: DESTINATION ${package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KestruneConfig.cmake.in
  ${CMAKE_BINARY_DIR}/KestruneConfig.cmake
  INSTALL_DESTINATION ${package_dir}
  PATH_VARS KESTRUNE_CONFIG_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KestruneConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KestruneConfig.cmake ${CMAKE_BINARY_DIR}/KestruneConfigVersion.cmake
  DESTINATION ${package_dir})
