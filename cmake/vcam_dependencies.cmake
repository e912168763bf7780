# yaml-cpp and CLI11 for the virtual camera and its tests; sets ISPCTL_VCAM_DEPENDENCIES when both
# are there. Natively they come from their CMake packages. For the 32-bit ARM cross build they come
# from Debian's armhf runtime library (libyaml-cpp0.7:armhf, installed beside the native one by
# multiarch) and from the native packages' headers, which hold nothing specific to an architecture;
# the headers are reached through a folder of their own, so that the native C library's headers in
# /usr/include stay out of the cross build.
# Included by each folder that needs them: the variable is set in the includer's scope.
set(ISPCTL_VCAM_DEPENDENCIES OFF)
find_package(yaml-cpp QUIET)
find_package(CLI11 QUIET)
if(yaml-cpp_FOUND AND CLI11_FOUND)
    set(ISPCTL_VCAM_DEPENDENCIES ON)
elseif(TARGET yaml-cpp AND TARGET CLI11::CLI11)
    set(ISPCTL_VCAM_DEPENDENCIES ON)  # made by an earlier include
elseif(CMAKE_CROSSCOMPILING AND DEFINED ISPCTL_ARMHF_PREFIX)
    set(ispctl_multiarch_lib /usr/lib/${ISPCTL_ARMHF_PREFIX}/libyaml-cpp.so.0.7)
    if(EXISTS ${ispctl_multiarch_lib} AND EXISTS /usr/include/yaml-cpp/yaml.h
       AND EXISTS /usr/include/CLI/CLI.hpp)
        set(ispctl_headers ${PROJECT_BINARY_DIR}/vcam-headers)
        file(MAKE_DIRECTORY ${ispctl_headers})
        file(CREATE_LINK /usr/include/yaml-cpp ${ispctl_headers}/yaml-cpp SYMBOLIC)
        file(CREATE_LINK /usr/include/CLI ${ispctl_headers}/CLI SYMBOLIC)
        add_library(yaml-cpp SHARED IMPORTED GLOBAL)
        set_target_properties(yaml-cpp PROPERTIES
            IMPORTED_LOCATION ${ispctl_multiarch_lib}
            INTERFACE_INCLUDE_DIRECTORIES ${ispctl_headers})
        add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
        set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ispctl_headers})
        set(ISPCTL_VCAM_DEPENDENCIES ON)
    endif()
endif()
