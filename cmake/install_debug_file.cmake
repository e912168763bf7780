# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Installs a binary's debug information where debuggers look for it by build ID:
# PREFIX/lib/debug/.build-id/XX/REST.debug (Debian's place, PREFIX /usr), as the debug packages
# hold it. Included by the install script of a debug component (install(CODE)), with
#   ISPCTL_DEBUG_BINARY  the built, unstripped binary   ISPCTL_DEBUG_WORK  a scratch file
#   ISPCTL_DEBUG_OBJCOPY ISPCTL_DEBUG_READELF  the target's binutils
# The packaged binary itself is stripped (CPACK_STRIP_FILES) and keeps the build ID.

execute_process(COMMAND ${ISPCTL_DEBUG_READELF} -n ${ISPCTL_DEBUG_BINARY}
    OUTPUT_VARIABLE notes RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${ISPCTL_DEBUG_BINARY} has no build ID: it cannot have a debug file")
endif()
set(ispctl_debug_dir ${CMAKE_MATCH_1})
set(ispctl_debug_name ${CMAKE_MATCH_2}.debug)
execute_process(COMMAND ${ISPCTL_DEBUG_OBJCOPY} --only-keep-debug ${ISPCTL_DEBUG_BINARY}
        ${ISPCTL_DEBUG_WORK}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ISPCTL_DEBUG_OBJCOPY} --only-keep-debug ${ISPCTL_DEBUG_BINARY}: ${err}")
endif()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/${ispctl_debug_dir}"
    TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    RENAME ${ispctl_debug_name} FILES ${ISPCTL_DEBUG_WORK})
