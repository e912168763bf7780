# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Read by CPack before it makes the packages (CPACK_PROJECT_CONFIG_FILE): what is known only once
# the binaries are built and the sources committed.
#   - Depends: the C library version each binary needs, read from the binary itself;
#   - SOURCE_DATE_EPOCH, the time stamp of every file and of the packages themselves: the time
#     of the last commit, unless the caller set it (a distribution build sets it from its own
#     changelog), so that two builds of one commit make the same bytes.

include(${CPACK_ISPCTL_BINARIES_FILE})
include(${CPACK_ISPCTL_SOURCE_DIR}/cmake/glibc_needed.cmake)
foreach(entry IN LISTS ISPCTL_CPACK_BINARIES)
    string(REGEX REPLACE "=.*$" "" component "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" binary "${entry}")
    ispctl_glibc_needed(${CPACK_ISPCTL_NM} ${binary} glibc)
    if(NOT glibc)
        message(FATAL_ERROR "${binary} imports no versioned C library name: cannot tell the libc6 it needs")
    endif()
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "libc6 (>= ${glibc})")
endforeach()
# The simulator's header and CMake component go with the module's development files.
if(CPACK_DEBIAN_SIMULATOR_PACKAGE_DEPENDS)
    string(APPEND CPACK_DEBIAN_SIMULATOR_PACKAGE_DEPENDS ", libispctl-dev (= ${CPACK_ISPCTL_VERSION})")
endif()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C ${CPACK_ISPCTL_SOURCE_DIR} log -1 --format=%ct
        OUTPUT_VARIABLE epoch ERROR_QUIET RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
        message(FATAL_ERROR "No git history in ${CPACK_ISPCTL_SOURCE_DIR} to date the packages: "
            "set SOURCE_DATE_EPOCH (seconds since 1970) to the release's time")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
