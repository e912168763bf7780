# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Installation and packaging of the module: libispctl.so (component runtime); its headers, the
# platform headers, the export and import lists, the CMake package, ispctl.pc and the integration
# guide (component development). CPack makes one Debian package of each for the build's ABI.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ISPCTL_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/ispctl)
set(ISPCTL_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ispctl)

# Hosts include the platform headers as <ispctl/platform/...>; in the build tree they are copied
# to that place so that ispctl::ispctl gives the same include paths as the installed package.
file(GLOB ispctl_platform_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/*.h)
file(GLOB ispctl_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/ispctl/*.h)
foreach(header IN LISTS ispctl_platform_headers)
    cmake_path(GET header FILENAME name)
    configure_file(${header} ${PROJECT_BINARY_DIR}/include/ispctl/platform/${name} COPYONLY)
endforeach()
target_include_directories(ispctl INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(ispctl::ispctl ALIAS ispctl)

install(TARGETS ispctl EXPORT ispctlTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(FILES ${ispctl_public_headers}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ispctl COMPONENT development)
install(FILES ${ispctl_platform_headers}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ispctl/platform COMPONENT development)
install(FILES ${ISPCTL_EXPORTS_FILE} ${ISPCTL_IMPORTS_FILE}
    DESTINATION ${ISPCTL_DATA_INSTALL_DIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/docs/integration.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)

# The CMake package.
install(EXPORT ispctlTargets NAMESPACE ispctl:: DESTINATION ${ISPCTL_CMAKE_INSTALL_DIR}
    COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ispctlConfig.cmake.in
    ${PROJECT_BINARY_DIR}/package/ispctlConfig.cmake
    INSTALL_DESTINATION ${ISPCTL_CMAKE_INSTALL_DIR}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR ISPCTL_DATA_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/ispctlConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
file(RELATIVE_PATH ISPCTL_CMAKE_TO_DATA
    /prefix/${ISPCTL_CMAKE_INSTALL_DIR} /prefix/${ISPCTL_DATA_INSTALL_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/ispctlCheckHost.cmake.in
    ${PROJECT_BINARY_DIR}/package/ispctlCheckHost.cmake @ONLY)
install(FILES
        ${PROJECT_BINARY_DIR}/package/ispctlConfig.cmake
        ${PROJECT_BINARY_DIR}/package/ispctlConfigVersion.cmake
        ${PROJECT_BINARY_DIR}/package/ispctlCheckHost.cmake
    DESTINATION ${ISPCTL_CMAKE_INSTALL_DIR} COMPONENT development)

# pkg-config, relocatable: the prefix is found from the file's own place.
file(RELATIVE_PATH ISPCTL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ISPCTL_PC_TO_PREFIX "${ISPCTL_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/ispctl.pc.in ${PROJECT_BINARY_DIR}/package/ispctl.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/ispctl.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# ---- Debian packages: libispctl (runtime) and libispctl-dev (development) ----
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(ispctl_deb_arch armhf)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(ispctl_deb_arch amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(ispctl_deb_arch arm64)
else()
    set(ispctl_deb_arch ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ispctl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Image-signal-processor control module of an IP camera")
set(CPACK_PACKAGE_CONTACT "ispctl developers <ispctl@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ispctl_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libispctl)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libispctl-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libispctl (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "libispctl.so, loaded by the camera's main application")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Headers, platform headers, export and import lists, CMake and pkg-config files, integration guide")
include(CPack)
