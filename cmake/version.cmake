# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# The version of the code being built, ISPCTL_BUILD_VERSION: the release's version
# (PROJECT_VERSION) for the release commit itself, else PROJECT_VERSION+N.gHASH, N the commits
# since the release commit and HASH the commit built. The release commit is the one a tag
# vVERSION names, or, where the clone carries no tags, the last commit that changed the
# project(ispctl VERSION ...) line. Without git (a source tarball) the version is read from
# .tarball-version, which scripts/source-tarball.sh writes; a distribution's build may give it
# as -DISPCTL_BUILD_VERSION. A source without either says PROJECT_VERSION+unknown: it is not known
# to be the release. The CMake package's version is PROJECT_VERSION.N (ISPCTL_VERSION_TWEAK).

# `cmake -P cmake/version.cmake` prints the version of the source tree it is in.
if(CMAKE_SCRIPT_MODE_FILE)
    cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH PROJECT_SOURCE_DIR)
    file(STRINGS ${PROJECT_SOURCE_DIR}/CMakeLists.txt project_line
        REGEX "^project\\(ispctl VERSION [0-9.]+ ")
    string(REGEX REPLACE "^project\\(ispctl VERSION ([0-9.]+) .*" "\\1" PROJECT_VERSION "${project_line}")
else()
    set(ISPCTL_BUILD_VERSION "" CACHE STRING
        "The version of the code built (empty: from git or .tarball-version)")
endif()

# ispctl_git(out args...): git's output in the source tree, or empty when git fails.
function(ispctl_git out)
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} ${ARGN}
        OUTPUT_VARIABLE value ERROR_QUIET RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
        set(value "")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(ispctl_version_from_git out)
    set(${out} "" PARENT_SCOPE)
    find_program(ISPCTL_GIT git)
    if(NOT ISPCTL_GIT)
        return()
    endif()
    # Only a work tree of this source counts: an unpacked tarball may lie inside another one.
    ispctl_git(top rev-parse --show-toplevel)
    if(top STREQUAL "")
        return()
    endif()
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
    if(NOT top STREQUAL source)
        return()
    endif()
    ispctl_git(release rev-parse -q --verify "refs/tags/v${PROJECT_VERSION}^{commit}")
    if(release STREQUAL "")
        ispctl_git(release log -1 --format=%H "-G^project[(]ispctl VERSION " -- CMakeLists.txt)
    endif()
    ispctl_git(head rev-parse --short=12 HEAD)
    if(release STREQUAL "" OR head STREQUAL "")
        return()
    endif()
    ispctl_git(count rev-list --count ${release}..HEAD)
    if(NOT count MATCHES "^[0-9]+$")
        return()
    endif()
    # A new commit or checkout configures again (the version follows HEAD).
    ispctl_git(head_log rev-parse --path-format=absolute --git-path logs/HEAD)
    if(head_log AND EXISTS "${head_log}" AND NOT CMAKE_SCRIPT_MODE_FILE)
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head_log})
    endif()
    if(count EQUAL 0)
        set(${out} "${PROJECT_VERSION}" PARENT_SCOPE)
    else()
        set(${out} "${PROJECT_VERSION}+${count}.g${head}" PARENT_SCOPE)
    endif()
endfunction()

if(ISPCTL_BUILD_VERSION)
    set(ispctl_version ${ISPCTL_BUILD_VERSION})
else()
    ispctl_version_from_git(ispctl_version)
    if(ispctl_version STREQUAL "" AND EXISTS ${PROJECT_SOURCE_DIR}/.tarball-version)
        file(STRINGS ${PROJECT_SOURCE_DIR}/.tarball-version ispctl_version LIMIT_COUNT 1)
        if(NOT CMAKE_SCRIPT_MODE_FILE)
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                ${PROJECT_SOURCE_DIR}/.tarball-version)
        endif()
    endif()
    if(ispctl_version STREQUAL "")
        set(ispctl_version "${PROJECT_VERSION}+unknown")
    endif()
endif()
# The form every place that shows it relies on: the release's version, alone or followed by +
# and a suffix of letters, digits and dots (a Debian upstream version, a SemVer build).
string(REGEX MATCH "^${PROJECT_VERSION}(\\+([0-9]+)\\.g[0-9a-f]+|\\+[0-9A-Za-z.]+)?$" ispctl_valid
    "${ispctl_version}")
if(NOT ispctl_valid)
    message(FATAL_ERROR "The build's version '${ispctl_version}' is not ${PROJECT_VERSION} or "
        "${PROJECT_VERSION}+SUFFIX (letters, digits and dots)")
endif()
set(ISPCTL_VERSION_TWEAK 0)
if(CMAKE_MATCH_2)
    set(ISPCTL_VERSION_TWEAK ${CMAKE_MATCH_2})
endif()
set(ISPCTL_VERSION_FULL ${ispctl_version})
if(CMAKE_SCRIPT_MODE_FILE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${ISPCTL_VERSION_FULL}")
else()
    message(STATUS "ispctl ${ISPCTL_VERSION_FULL}")
endif()
