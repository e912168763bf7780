# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# cpp-httplib (Debian: libcpp-httplib-dev, through its pkg-config file, whose flags the library
# was built with) and zlib for the virtual camera's console (--serve); native builds only. Sets
# ISPCTL_VCAM_CONSOLE in the includer's scope when both are there.
set(ISPCTL_VCAM_CONSOLE OFF)
if(CMAKE_CROSSCOMPILING)
    return()
endif()
if(NOT TARGET PkgConfig::ISPCTL_HTTPLIB)
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(ISPCTL_HTTPLIB QUIET IMPORTED_TARGET GLOBAL cpp-httplib)
    endif()
endif()
find_package(ZLIB QUIET)
if(TARGET PkgConfig::ISPCTL_HTTPLIB AND ZLIB_FOUND)
    set(ISPCTL_VCAM_CONSOLE ON)
endif()
