# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Installation and packaging of the module: libispctl.so (component runtime); its headers, the
# platform headers, the export and import lists, the cross toolchain file, the CMake package,
# ispctl.pc and the integration guide (component development); the simulator (component
# simulator, sim/CMakeLists.txt). CPack makes one Debian package of each for the build's ABI, and
# a debug-symbol package of each binary.

# Libraries go to the multiarch folder (lib/x86_64-linux-gnu, lib/arm-linux-gnueabihf) where the
# compiler has one, as Debian's packages of every architecture install side by side.
# (A caller's own -DCMAKE_INSTALL_LIBDIR, as a Debian package build gives it, is kept as given.)
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
        "Object code libraries (lib/<multiarch triple>)")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ISPCTL_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/ispctl)
set(ISPCTL_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ispctl)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(ISPCTL_PACKAGE_CONTACT "The ispctl authors <ispctl@example.org>" CACHE STRING
    "The Maintainer of the Debian packages: the releasing team's name and address")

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
# The cross toolchain file, for a host built against the armhf package on an x86-64 machine.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/toolchains/armhf.cmake
    DESTINATION ${ISPCTL_DATA_INSTALL_DIR}/toolchains COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/docs/integration.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)

# The CMake package. Before 1.0 a minor version may break the interface (see the version policy
# in docs/integration.md), so a request for 0.2 takes 0.2.x only; from 1.0 on, any 1.x.
install(EXPORT ispctlTargets NAMESPACE ispctl:: DESTINATION ${ISPCTL_CMAKE_INSTALL_DIR}
    COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ispctlConfig.cmake.in
    ${PROJECT_BINARY_DIR}/package/ispctlConfig.cmake
    INSTALL_DESTINATION ${ISPCTL_CMAKE_INSTALL_DIR}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR ISPCTL_DATA_INSTALL_DIR)
if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(ispctl_compatibility SameMinorVersion)
else()
    set(ispctl_compatibility SameMajorVersion)
endif()
# A build after the release is PROJECT_VERSION.N, N the commits since it (ispctl_BUILD_VERSION
# names the commit), so that it sorts after the release and before the next.
set(ispctl_package_version ${PROJECT_VERSION})
if(ISPCTL_VERSION_TWEAK GREATER 0)
    string(APPEND ispctl_package_version .${ISPCTL_VERSION_TWEAK})
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/ispctlConfigVersion.cmake
    VERSION ${ispctl_package_version} COMPATIBILITY ${ispctl_compatibility})
file(RELATIVE_PATH ISPCTL_CMAKE_TO_DATA
    /prefix/${ISPCTL_CMAKE_INSTALL_DIR} /prefix/${ISPCTL_DATA_INSTALL_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/ispctlCheckHost.cmake.in
    ${PROJECT_BINARY_DIR}/package/ispctlCheckHost.cmake @ONLY)
install(FILES
        ${PROJECT_BINARY_DIR}/package/ispctlConfig.cmake
        ${PROJECT_BINARY_DIR}/package/ispctlConfigVersion.cmake
        ${PROJECT_BINARY_DIR}/package/ispctlCheckHost.cmake
    DESTINATION ${ISPCTL_CMAKE_INSTALL_DIR} COMPONENT development)

# pkg-config files, relocatable: the prefix is found from the file's own place.
# ispctl_install_pkg_config(name component) installs cmake/NAME.pc.in, configured.
file(RELATIVE_PATH ISPCTL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ISPCTL_PC_TO_PREFIX "${ISPCTL_PC_TO_PREFIX}")
function(ispctl_install_pkg_config name component)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${PROJECT_BINARY_DIR}/package/${name}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/package/${name}.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${component} ${ARGN})
endfunction()
ispctl_install_pkg_config(ispctl development)

# Each package's notices, as Debian places them: share/doc/PACKAGE/copyright (the licence, in
# Debian's machine-readable form) and changelog.gz (CHANGELOG.md in Debian's changelog form,
# compressed without a time stamp).
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${PROJECT_BINARY_DIR}/package/copyright @ONLY)
set(ispctl_changelog ${PROJECT_BINARY_DIR}/package/changelog.gz)
add_custom_command(OUTPUT ${ispctl_changelog}
    COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
        -DOUT=${ispctl_changelog} -DSOURCE_PACKAGE=${PROJECT_NAME}
        "-DMAINTAINER=${ISPCTL_PACKAGE_CONTACT}"
        -P ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.cmake
    COMMENT "Writing the Debian changelog from CHANGELOG.md" VERBATIM)
add_custom_target(ispctl_package_notices ALL DEPENDS ${ispctl_changelog})
# Debian's files, they go into the packages only (a component's install, as CPack makes it), never
# into a plain `cmake --install`.
function(ispctl_install_package_notices package component)
    install(FILES ${PROJECT_BINARY_DIR}/package/copyright ${ispctl_changelog}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}
        EXCLUDE_FROM_ALL)
endfunction()
ispctl_install_package_notices(libispctl runtime)
ispctl_install_package_notices(libispctl-dev development)
ispctl_install_package_notices(libispctl-dbgsym runtime-debug)

# A binary's debug file, in the debug component COMPONENT-debug (EXCLUDE_FROM_ALL: only its
# package and an explicit --component install it).
function(ispctl_install_debug_file target component)
    install(CODE "
        set(ISPCTL_DEBUG_BINARY \"$<TARGET_FILE:${target}>\")
        set(ISPCTL_DEBUG_WORK \"${PROJECT_BINARY_DIR}/package/${target}.debug\")
        set(ISPCTL_DEBUG_OBJCOPY \"${CMAKE_OBJCOPY}\")
        set(ISPCTL_DEBUG_READELF \"${CMAKE_READELF}\")
        include(\"${PROJECT_SOURCE_DIR}/cmake/install_debug_file.cmake\")"
        COMPONENT ${component}-debug EXCLUDE_FROM_ALL)
endfunction()
ispctl_install_debug_file(ispctl runtime)

# lintian's overrides, each tag with the reason it does not apply (see docs/integration.md): the
# source package's (debian/PACKAGE.lintian-overrides), in the packages only.
function(ispctl_install_lintian_overrides package component)
    install(FILES ${PROJECT_SOURCE_DIR}/debian/${package}.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component}
        RENAME ${package} EXCLUDE_FROM_ALL)
endfunction()
ispctl_install_lintian_overrides(libispctl runtime)

# ---- Debian packages: libispctl (runtime), libispctl-dev (development), libispctl-sim ----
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
set(CPACK_PACKAGE_VERSION ${ISPCTL_VERSION_FULL})
set(CPACK_PACKAGE_CONTACT "${ISPCTL_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime runtime-debug development)
if(ISPCTL_PACKAGE_SIM)
    list(APPEND CPACK_COMPONENTS_ALL simulator simulator-debug)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ispctl_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libispctl)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libispctl-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libispctl (= ${ISPCTL_VERSION_FULL})")
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME libispctl-sim)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION libdevel)
# Each package's description is its component's, the first line the synopsis.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "ISP control module of an IP camera
libispctl.so, the image-signal-processor control module that the camera's main
application loads with dlopen.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "ISP control module of an IP camera - development files
The module's headers and platform headers, its export and import lists, the
CMake package and pkg-config file, the cross toolchain file and the
integration guide, for building a host application that loads libispctl.so.")
set(CPACK_COMPONENT_SIMULATOR_DESCRIPTION "simulated camera platform for testing a host of the ISP control module
libispsim.so stands in for the camera's ISP SDK and sensor driver and gives
defaults for the host's services, so that a host application can load and
drive libispctl.so on a workstation. Its C interface redirects the module's
files, scripts faults and step times and reports call counts.")
# The binaries are stripped in the packages; their debug information goes into a package of its
# own each, NAME-dbgsym (Debian's name for it), under /usr/lib/debug/.build-id/.
set(CPACK_STRIP_FILES ON)
foreach(part RUNTIME SIMULATOR)
    if(part STREQUAL "RUNTIME")
        set(name libispctl)
    else()
        set(name libispctl-sim)
    endif()
    set(CPACK_DEBIAN_${part}-DEBUG_PACKAGE_NAME ${name}-dbgsym)
    set(CPACK_DEBIAN_${part}-DEBUG_PACKAGE_SECTION debug)
    set(CPACK_DEBIAN_${part}-DEBUG_PACKAGE_DEPENDS "${name} (= ${ISPCTL_VERSION_FULL})")
    set(CPACK_COMPONENT_${part}-DEBUG_DESCRIPTION "debug symbols for ${name}
The debug information of the library in ${name}, found by its build
ID, for symbolising the addresses of crash reports.")
endforeach()
# The dynamic loader's cache must learn the library for dlopen by name to find it on the
# multiarch path: an ldconfig trigger, and no maintainer script.
file(WRITE ${PROJECT_BINARY_DIR}/package/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/triggers)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/triggers)
# What CPack reads when it runs: the C library version each binary needs, and the time stamp of
# the last commit for every file of the packages (see cmake/cpack_project.cmake).
set(ISPCTL_CPACK_BINARIES "runtime=$<TARGET_FILE:ispctl>")
if(ISPCTL_PACKAGE_SIM)
    string(APPEND ISPCTL_CPACK_BINARIES ";simulator=$<TARGET_FILE:ispsim>")
endif()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package/cpack_binaries.cmake
    CONTENT "set(ISPCTL_CPACK_BINARIES \"${ISPCTL_CPACK_BINARIES}\")\n")
set(CPACK_ISPCTL_BINARIES_FILE ${PROJECT_BINARY_DIR}/package/cpack_binaries.cmake)
set(CPACK_ISPCTL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_ISPCTL_NM ${CMAKE_NM})
set(CPACK_ISPCTL_VERSION ${ISPCTL_VERSION_FULL})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake)
include(CPack)
