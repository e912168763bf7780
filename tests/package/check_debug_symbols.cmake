# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# A crash address from the field, symbolised from the packages: the shipped (stripped) library of
# libispctl and the debug file of libispctl-dbgsym, found by the build ID the library carries, give
# the function and the source line of an address inside an exported operation: addr2line on the
# debug file, and, where a debugger for the target is at hand, gdb finding the debug file itself
# by the build ID in the unpacked debug directory.
#   PACKAGES  the folder of the packages   WORK_DIR  a scratch folder   VERSION ARCH LIBDIR
#   NM READELF ADDR2LINE  the target's binutils   GDB  a gdb for the target, or empty
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
set(root ${WORK_DIR}/root)
file(MAKE_DIRECTORY ${root})
foreach(package libispctl_${VERSION}_${ARCH}.deb libispctl-dbgsym_${VERSION}_${ARCH}.deb)
    execute_process(COMMAND dpkg-deb -x ${PACKAGES}/${package} ${root} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "dpkg-deb -x ${PACKAGES}/${package} failed")
    endif()
endforeach()
set(shipped ${root}/usr/${LIBDIR}/libispctl.so)

# The field report: an offset into libispctl.so, here 8 bytes into QV_ISP_SetBrightAttr.
set(function QV_ISP_SetBrightAttr)
execute_process(COMMAND ${NM} -D --defined-only ${shipped} OUTPUT_VARIABLE symbols)
if(NOT symbols MATCHES "([0-9a-f]+) T ${function}\n")
    message(FATAL_ERROR "${shipped} does not export ${function}:\n${symbols}")
endif()
math(EXPR address "0x${CMAKE_MATCH_1} + 8" OUTPUT_FORMAT HEXADECIMAL)

# The debug file, by the build ID of the shipped library.
execute_process(COMMAND ${READELF} -n ${shipped} OUTPUT_VARIABLE notes)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${shipped} has no build ID")
endif()
set(debug_file ${root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
if(NOT EXISTS ${debug_file})
    message(FATAL_ERROR "libispctl-dbgsym has no ${debug_file} for the shipped library's build ID")
endif()

set(failures "")
execute_process(COMMAND ${ADDR2LINE} -f -e ${debug_file} ${address}
    OUTPUT_VARIABLE located RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT located MATCHES "^${function}\n[^\n]*picture/adjustments\\.cpp:[0-9]+")
    list(APPEND failures "addr2line on the debug file gives for ${address}:\n${located}")
endif()
if(GDB)
    execute_process(COMMAND ${GDB} -batch -nx -iex "set debug-file-directory ${root}/usr/lib/debug"
            -ex "info line *${address}" ${shipped}
        OUTPUT_VARIABLE gdb_out ERROR_VARIABLE gdb_err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT gdb_out MATCHES "picture/adjustments\\.cpp\" starts at address [^\n]*<${function}")
        list(APPEND failures "gdb, looking the debug file up by build ID, gives for ${address}:\n${gdb_out}${gdb_err}")
    endif()
endif()
# Without the debug package the same address says nothing of its source.
execute_process(COMMAND ${ADDR2LINE} -f -e ${shipped} ${address} OUTPUT_VARIABLE bare)
if(bare MATCHES "adjustments\\.cpp")
    list(APPEND failures "the stripped library alone gives a source line: it is not stripped")
endif()
if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "symbolising ${address} (${function}+8):\n  ${text}")
endif()
string(REPLACE "\n" " " located "${located}")
message(STATUS "libispctl.so+${address} is ${located}")
