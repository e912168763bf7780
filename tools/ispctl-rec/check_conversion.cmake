# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Runs ispctl-rec RECORDING --trace --metadata into OUT_DIR and checks what it wrote: a trace
# whose events include the recording's calls as slices, and metadata lines each a JSON object.
# Usage: cmake -DTOOL=... -DRECORDING=... -DOUT_DIR=... -DCALLS=N [-DEMULATOR=...] -P check_conversion.cmake
# (EMULATOR: the cross build's emulator command, qemu-arm for armhf.)
file(MAKE_DIRECTORY ${OUT_DIR})
execute_process(COMMAND ${EMULATOR} ${TOOL} ${RECORDING} --trace ${OUT_DIR}/trace.json
        --metadata ${OUT_DIR}/metadata.jsonl --metadata-every 1
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ispctl-rec exited with ${status}")
endif()
file(READ ${OUT_DIR}/trace.json trace)
string(JSON events LENGTH "${trace}" traceEvents)
set(slices 0)
math(EXPR last "${events} - 1")
foreach(i RANGE ${last})
    string(JSON phase GET "${trace}" traceEvents ${i} ph)
    string(JSON category ERROR_VARIABLE none GET "${trace}" traceEvents ${i} cat)
    if(phase STREQUAL "X" AND NOT category STREQUAL "lock" AND NOT category STREQUAL "camera")
        math(EXPR slices "${slices} + 1")
    endif()
endforeach()
if(NOT slices EQUAL CALLS)
    message(FATAL_ERROR "the trace has ${slices} call slices, the recording ${CALLS} platform calls")
endif()
file(STRINGS ${OUT_DIR}/metadata.jsonl lines)
list(LENGTH lines count)
if(count EQUAL 0)
    message(FATAL_ERROR "no metadata lines")
endif()
foreach(line IN LISTS lines)
    string(JSON type ERROR_VARIABLE bad GET "${line}" type)
    if(bad)
        message(FATAL_ERROR "not a JSON object with a type: ${line}")
    endif()
endforeach()
message(STATUS "${slices} call slices, ${count} metadata lines")
