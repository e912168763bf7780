# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Installs the build into a scratch prefix and checks the tree a host consumes: every expected
# file and nothing else; every installed header compiles alone as C11 (pedantic) and as C++;
# pkg-config's answer from the staged tree (compile flags and the module's path, nothing to link);
# the library's SONAME; the version's what-string after a distribution's strip and after
# --strip-all, and the .comment version where the strip keeps that section.
#   BUILD  the build tree       STAGE  the scratch prefix     LIBDIR  CMAKE_INSTALL_LIBDIR
#   CC CXX  the target's compilers   READELF STRIP  its binutils   VERSION  the project version
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${STAGE}
    OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()
set(failures "")

set(expected
    ${LIBDIR}/libispctl.so
    ${LIBDIR}/cmake/ispctl/ispctlCheckHost.cmake
    ${LIBDIR}/cmake/ispctl/ispctlConfig.cmake
    ${LIBDIR}/cmake/ispctl/ispctlConfigVersion.cmake
    ${LIBDIR}/cmake/ispctl/ispctlTargets.cmake
    ${LIBDIR}/pkgconfig/ispctl.pc
    include/ispctl/export.h
    include/ispctl/ispctl.h
    include/ispctl/records.h
    include/ispctl/platform/host_services.h
    include/ispctl/platform/isp_sdk.h
    include/ispctl/platform/sensor_driver.h
    include/ispctl/platform/sysinfo.h
    share/doc/ispctl/integration.md
    share/ispctl/exports.txt
    share/ispctl/imports.txt
    share/ispctl/toolchains/armhf.cmake)
file(GLOB_RECURSE installed RELATIVE ${STAGE} ${STAGE}/*)
# The targets file for the build type (ispctlTargets-debug.cmake and the like) comes with it.
list(FILTER installed EXCLUDE REGEX "/ispctlTargets-[a-z]+\\.cmake$")
include(${CMAKE_CURRENT_LIST_DIR}/list_differences.cmake)
list_differences(expected installed missing extra)
if(missing)
    list(APPEND failures "not installed: ${missing}")
endif()
if(extra)
    list(APPEND failures "installed but not expected: ${extra}")
endif()

# Each header on its own, as a C host and as a C++ host would include it.
file(GLOB_RECURSE headers ${STAGE}/include/*.h)
foreach(header IN LISTS headers)
    execute_process(COMMAND ${CC} -std=c11 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only
            -I ${STAGE}/include -x c ${header}
        ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        list(APPEND failures "${header} does not compile as C11:\n${err}")
    endif()
    execute_process(COMMAND ${CXX} -std=c++17 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only
            -I ${STAGE}/include -x c++ ${header}
        ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        list(APPEND failures "${header} does not compile as C++17:\n${err}")
    endif()
endforeach()

# Fails unless `given` is the same file or folder as `expected` (links resolved).
function(expect_same_place what given expected)
    file(REAL_PATH "${given}" given_real)
    file(REAL_PATH "${expected}" expected_real)
    if(NOT given_real STREQUAL expected_real)
        set(failures ${failures} "${what} gives ${given_real}, not ${expected_real}" PARENT_SCOPE)
    endif()
endfunction()

# pkg-config finds the package from the file's own place: the staging prefix, not the configured one.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
    set(ENV{PKG_CONFIG_LIBDIR} ${STAGE}/${LIBDIR}/pkgconfig)
    execute_process(COMMAND ${PKG_CONFIG} --cflags ispctl OUTPUT_VARIABLE pc_out RESULT_VARIABLE rc)
    execute_process(COMMAND ${PKG_CONFIG} --modversion ispctl OUTPUT_VARIABLE pc_version
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${PKG_CONFIG} --libs ispctl OUTPUT_VARIABLE pc_libs
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${PKG_CONFIG} --variable=module ispctl OUTPUT_VARIABLE pc_module
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT pc_libs STREQUAL "")
        list(APPEND failures "pkg-config --libs ispctl gives '${pc_libs}': a dlopen host links nothing")
    endif()
    if(NOT EXISTS "${pc_module}" OR IS_DIRECTORY "${pc_module}")
        list(APPEND failures "pkg-config --variable=module ispctl gives '${pc_module}', no file")
    else()
        expect_same_place("pkg-config --variable=module ispctl" "${pc_module}"
            "${STAGE}/${LIBDIR}/libispctl.so")
    endif()
    if(NOT rc EQUAL 0 OR NOT pc_out MATCHES "-I([^ \n]+)")
        list(APPEND failures "pkg-config ispctl failed: ${pc_out}")
    else()
        expect_same_place("pkg-config --cflags ispctl" "${CMAKE_MATCH_1}" "${STAGE}/include")
        if(NOT pc_version STREQUAL VERSION)
            list(APPEND failures "pkg-config gives version ${pc_version}, not ${VERSION}")
        endif()
    endif()
endif()

set(library ${STAGE}/${LIBDIR}/libispctl.so)
execute_process(COMMAND ${READELF} -d ${library} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libispctl\\.so\\]")
    list(APPEND failures "the SONAME is not libispctl.so")
endif()
# The what-string survives both a distribution's strip of a shared library and --strip-all; the
# .comment version survives --strip-all (the distribution's strip removes that section).
set(what "@(#)ispctl ${VERSION}")
foreach(strip "distribution;--remove-section=.comment;--remove-section=.note;--strip-unneeded"
              "all;--strip-all")
    list(POP_FRONT strip kind)
    set(stripped ${STAGE}/stripped-${kind}-libispctl.so)
    execute_process(COMMAND ${STRIP} ${strip} -o ${stripped} ${library} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        list(APPEND failures "${STRIP} ${strip} failed")
        continue()
    endif()
    file(STRINGS ${stripped} found REGEX "^@\\(#\\)ispctl ")
    if(NOT found STREQUAL what)
        list(APPEND failures "${stripped} (strip ${strip}): what-string '${found}', not '${what}'")
    endif()
    if(kind STREQUAL "all")
        execute_process(COMMAND ${READELF} -p .comment ${stripped} OUTPUT_VARIABLE comment)
        string(FIND "${comment}" "ispctl ${VERSION}" at)
        if(at EQUAL -1)
            list(APPEND failures "${stripped}: no \"ispctl ${VERSION}\" in .comment:\n${comment}")
        endif()
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "installed tree in ${STAGE}:\n  ${text}")
endif()
list(LENGTH headers count)
message(STATUS "installed tree complete; ${count} headers compile as C11 and C++")
