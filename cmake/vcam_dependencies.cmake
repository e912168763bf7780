# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# yaml-cpp, CLI11 and nlohmann-json for the virtual camera and its tests; sets
# ISPCTL_VCAM_DEPENDENCIES when all three are there. Natively they come from their CMake packages.
# For the 32-bit ARM cross build, yaml-cpp is the static library and headers of Debian's
# libyaml-cpp-dev:armhf, unpacked into build/deps/armhf by scripts/setup.sh
# (ispctl_armhf_yaml_cpp), linked statically so that the tool needs nothing at run time beyond the
# cross toolchain's libraries; CLI11 and nlohmann-json are header-only and their native headers
# serve, reached through a folder of their own so that the native C library's headers in
# /usr/include stay out of the cross build.
# Included by each folder that needs them: the variable is set in the includer's scope.
set(ISPCTL_VCAM_DEPENDENCIES OFF)
if(TARGET yaml-cpp AND TARGET CLI11::CLI11 AND TARGET nlohmann_json::nlohmann_json)
    set(ISPCTL_VCAM_DEPENDENCIES ON)  # found or made by an earlier include
    return()
endif()
if(NOT CMAKE_CROSSCOMPILING)
    find_package(yaml-cpp QUIET)
    find_package(CLI11 QUIET)
    find_package(nlohmann_json QUIET)
    if(yaml-cpp_FOUND AND CLI11_FOUND AND nlohmann_json_FOUND)
        set(ISPCTL_VCAM_DEPENDENCIES ON)
    endif()
    return()
endif()
if(NOT DEFINED ISPCTL_ARMHF_PREFIX)
    return()
endif()
set(ispctl_unpacked ${PROJECT_SOURCE_DIR}/build/deps/armhf/usr)
set(ispctl_yaml_cpp ${ispctl_unpacked}/lib/${ISPCTL_ARMHF_PREFIX}/libyaml-cpp.a)
if(NOT EXISTS ${ispctl_yaml_cpp} OR NOT EXISTS /usr/include/CLI/CLI.hpp
   OR NOT EXISTS /usr/include/nlohmann/json.hpp)
    message(STATUS "The virtual camera for armhf needs libyaml-cpp-dev:armhf unpacked into "
                   "build/deps/armhf (scripts/test.sh does it), libcli11-dev and nlohmann-json3-dev")
    return()
endif()
set(ispctl_native_headers ${PROJECT_BINARY_DIR}/native-headers)
file(MAKE_DIRECTORY ${ispctl_native_headers})
file(CREATE_LINK /usr/include/CLI ${ispctl_native_headers}/CLI SYMBOLIC)
file(CREATE_LINK /usr/include/nlohmann ${ispctl_native_headers}/nlohmann SYMBOLIC)
add_library(yaml-cpp STATIC IMPORTED GLOBAL)
set_target_properties(yaml-cpp PROPERTIES
    IMPORTED_LOCATION ${ispctl_yaml_cpp}
    INTERFACE_INCLUDE_DIRECTORIES ${ispctl_unpacked}/include)
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ispctl_native_headers})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${ispctl_native_headers})
set(ISPCTL_VCAM_DEPENDENCIES ON)
