# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Makes the Debian packages of the build and checks what dpkg-deb reports of them: the runtime
# package holds the library alone, the development package everything a host builds against.
#   CPACK_CONFIG  the build's CPackConfig.cmake   OUT  a scratch directory   ARCH  Debian arch
#   VERSION  the project version
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND cpack -G DEB --config ${CPACK_CONFIG} -B ${OUT}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${out}${err}")
endif()
set(failures "")

# package name, files it must hold (paths as dpkg-deb lists them), what it must depend on
set(runtime_files ./usr/lib/libispctl.so)
set(development_files
    ./usr/include/ispctl/export.h ./usr/include/ispctl/ispctl.h ./usr/include/ispctl/records.h
    ./usr/include/ispctl/platform/host_services.h ./usr/include/ispctl/platform/isp_sdk.h
    ./usr/include/ispctl/platform/sensor_driver.h ./usr/include/ispctl/platform/sysinfo.h
    ./usr/lib/cmake/ispctl/ispctlConfig.cmake ./usr/lib/cmake/ispctl/ispctlConfigVersion.cmake
    ./usr/lib/cmake/ispctl/ispctlTargets.cmake ./usr/lib/cmake/ispctl/ispctlCheckHost.cmake
    ./usr/lib/pkgconfig/ispctl.pc ./usr/share/ispctl/exports.txt ./usr/share/ispctl/imports.txt
    ./usr/share/doc/ispctl/integration.md)
set(runtime_name libispctl)
set(development_name libispctl-dev)
set(runtime_depends "libc6")
set(development_depends "libispctl \\(= ${VERSION}\\)")

foreach(part runtime development)
    set(deb ${OUT}/${${part}_name}_${VERSION}_${ARCH}.deb)
    if(NOT EXISTS ${deb})
        file(GLOB made ${OUT}/*.deb)
        list(APPEND failures "no ${deb}; made: ${made}")
        continue()
    endif()
    execute_process(COMMAND dpkg-deb --info ${deb} OUTPUT_VARIABLE info)
    foreach(field "Package: ${${part}_name}\n" "Architecture: ${ARCH}\n" "Version: ${VERSION}\n"
                  "Depends: ${${part}_depends}")
        if(NOT info MATCHES "${field}")
            list(APPEND failures "${deb}: dpkg-deb --info has no '${field}':\n${info}")
        endif()
    endforeach()
    execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE contents)
    string(REGEX MATCHALL "\\./[^\n ]*[^/\n ]\n" listed "${contents}")
    list(TRANSFORM listed STRIP)
    # Regular files only (directories end in a slash and were left out above).
    set(missing ${${part}_files})
    list(REMOVE_ITEM missing ${listed})
    set(extra ${listed})
    list(REMOVE_ITEM extra ${${part}_files})
    list(FILTER extra EXCLUDE REGEX "/ispctlTargets-[a-z]+\\.cmake$")
    if(missing)
        list(APPEND failures "${deb} lacks: ${missing}")
    endif()
    if(extra)
        list(APPEND failures "${deb} holds unexpected files: ${extra}")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "Debian packages:\n  ${text}")
endif()
message(STATUS "libispctl and libispctl-dev ${VERSION} (${ARCH}) hold the expected files")
