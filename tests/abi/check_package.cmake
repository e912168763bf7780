# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Makes the Debian packages of the build and checks what dpkg-deb reports of them: the runtime
# package holds the library alone, the development package everything a host builds against, the
# simulator's package (when the build makes it) its library, header, CMake and pkg-config files;
# each holds its copyright and changelog; each binary's debug file is in its -dbgsym package at
# the path of its build ID, and the binary shipped is stripped but keeps that build ID; the
# runtime packages depend on the C library version their binaries need, read from the binaries.
#   CPACK_CONFIG  the build's CPackConfig.cmake   OUT  a scratch directory   ARCH  Debian arch
#   VERSION  the project version   LIBDIR  CMAKE_INSTALL_LIBDIR   SIM  ON when the simulator is packaged
#   NM READELF  the target's binutils   MODULE SIMULATOR  the built binaries
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/list_differences.cmake)
# The version as a regular expression (a build after a release has a "+" in it).
string(REGEX REPLACE "([.+])" "\\\\\\1" version_re "${VERSION}")
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/glibc_needed.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/make_packages.cmake)

ispctl_make_packages(${CPACK_CONFIG} ${OUT})
set(failures "")

set(lib ./usr/${LIBDIR})
set(runtime_name libispctl)
set(runtime_files ${lib}/libispctl.so ./usr/share/lintian/overrides/libispctl)
set(development_name libispctl-dev)
set(development_files
    ./usr/include/ispctl/export.h ./usr/include/ispctl/ispctl.h ./usr/include/ispctl/records.h
    ./usr/include/ispctl/platform/host_services.h ./usr/include/ispctl/platform/isp_sdk.h
    ./usr/include/ispctl/platform/sensor_driver.h ./usr/include/ispctl/platform/sysinfo.h
    ${lib}/cmake/ispctl/ispctlConfig.cmake ${lib}/cmake/ispctl/ispctlConfigVersion.cmake
    ${lib}/cmake/ispctl/ispctlTargets.cmake ${lib}/cmake/ispctl/ispctlCheckHost.cmake
    ${lib}/pkgconfig/ispctl.pc ./usr/share/ispctl/exports.txt ./usr/share/ispctl/imports.txt
    ./usr/share/ispctl/toolchains/armhf.cmake ./usr/share/doc/ispctl/integration.md)
set(simulator_name libispctl-sim)
set(simulator_files ${lib}/libispsim.so ./usr/share/lintian/overrides/libispctl-sim
    ./usr/include/ispctl/ispsim.h
    ${lib}/cmake/ispctl/ispctlSimTargets.cmake ${lib}/pkgconfig/ispctl-sim.pc)
ispctl_glibc_needed(${NM} ${MODULE} module_glibc)
string(REPLACE "." "\\." module_glibc "${module_glibc}")
set(runtime_depends "libc6 \\(>= ${module_glibc}\\)\n")
set(development_depends "libispctl \\(= ${version_re}\\)\n")
set(runtime_binary ${MODULE})
set(parts runtime development)
if(SIM)
    list(APPEND parts simulator)
    ispctl_glibc_needed(${NM} ${SIMULATOR} sim_glibc)
    string(REPLACE "." "\\." sim_glibc "${sim_glibc}")
    set(simulator_depends "libc6 \\(>= ${sim_glibc}\\), libispctl-dev \\(= ${version_re}\\)\n")
    set(simulator_binary ${SIMULATOR})
endif()

foreach(part IN LISTS parts)
    set(name ${${part}_name})
    set(deb ${OUT}/${name}_${VERSION}_${ARCH}.deb)
    if(NOT EXISTS ${deb})
        file(GLOB made ${OUT}/*.deb)
        list(APPEND failures "no ${deb}; made: ${made}")
        continue()
    endif()
    execute_process(COMMAND dpkg-deb --info ${deb} OUTPUT_VARIABLE info)
    foreach(field "Package: ${name}\n" "Architecture: ${ARCH}\n" "Version: ${version_re}\n"
                  "Depends: ${${part}_depends}")
        if(NOT info MATCHES "${field}")
            list(APPEND failures "${deb}: dpkg-deb --info has no '${field}':\n${info}")
        endif()
    endforeach()
    execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE contents)
    string(REGEX MATCHALL "\\./[^\n ]*[^/\n ]\n" listed "${contents}")
    list(TRANSFORM listed STRIP)
    # Regular files only (directories end in a slash and were left out above).
    set(expected ${${part}_files} ./usr/share/doc/${name}/copyright ./usr/share/doc/${name}/changelog.gz)
    list_differences(expected listed missing extra)
    list(FILTER extra EXCLUDE REGEX "/ispctl(Sim)?Targets-[a-z]+\\.cmake$")
    if(missing)
        list(APPEND failures "${deb} lacks: ${missing}")
    endif()
    if(extra)
        list(APPEND failures "${deb} holds unexpected files: ${extra}")
    endif()

    # A binary: stripped, its debug file in NAME-dbgsym under the build ID it keeps.
    if(NOT DEFINED ${part}_binary)
        continue()
    endif()
    set(unpacked ${OUT}/unpacked/${name})
    file(REMOVE_RECURSE ${unpacked})
    file(MAKE_DIRECTORY ${unpacked})
    execute_process(COMMAND dpkg-deb -x ${deb} ${unpacked})
    cmake_path(GET ${part}_binary FILENAME file_name)
    set(shipped ${unpacked}/usr/${LIBDIR}/${file_name})
    execute_process(COMMAND ${READELF} -n ${shipped} OUTPUT_VARIABLE notes)
    execute_process(COMMAND ${READELF} -S ${shipped} OUTPUT_VARIABLE sections)
    if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
        list(APPEND failures "${shipped} has no build ID:\n${notes}")
        continue()
    endif()
    set(debug_file ./usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
    if(sections MATCHES "\\.debug_info|\\.symtab")
        list(APPEND failures "${shipped} is not stripped")
    endif()
    set(dbgsym ${OUT}/${name}-dbgsym_${VERSION}_${ARCH}.deb)
    execute_process(COMMAND dpkg-deb --contents ${dbgsym} OUTPUT_VARIABLE dbg_contents
        RESULT_VARIABLE rc)
    string(REGEX MATCHALL "\\./[^\n ]*[^/\n ]\n" dbg_listed "${dbg_contents}")
    list(TRANSFORM dbg_listed STRIP)
    set(dbg_expected ${debug_file} ./usr/share/doc/${name}-dbgsym/copyright
        ./usr/share/doc/${name}-dbgsym/changelog.gz)
    list(SORT dbg_listed)
    list(SORT dbg_expected)
    execute_process(COMMAND dpkg-deb --info ${dbgsym} OUTPUT_VARIABLE dbg_info)
    if(NOT rc EQUAL 0 OR NOT dbg_listed STREQUAL dbg_expected
            OR NOT dbg_info MATCHES "Depends: ${name} \\(= ${version_re}\\)\n")
        list(APPEND failures "${dbgsym} does not hold just ${dbg_expected} for ${name} ${VERSION}:\n"
            "${dbg_contents}${dbg_info}")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "Debian packages:\n  ${text}")
endif()
list(JOIN parts ", " names)
message(STATUS "the packages of ${names} ${VERSION} (${ARCH}) hold the expected files, "
    "with their debug files under their build IDs")
