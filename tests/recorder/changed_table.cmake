# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Runs the table's generator (tools/platform-calls) on the table of calls with one call left out,
# or with the text FROM replaced by TO: the generator must refuse it and say why. Run with cmake -P.
#   TOOL, EMULATOR  the generator and what runs it    SOURCE_DIR  the project's sources
#   BINARY_DIR  a scratch folder (where to write)      LEAVE_OUT   the call to leave out
#   FROM, TO    the text to replace instead
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${SOURCE_DIR}/platform/calls.txt rows)
if(DEFINED LEAVE_OUT)
    list(FILTER rows EXCLUDE REGEX "^${LEAVE_OUT}[ \t]")
endif()
list(JOIN rows "\n" text)
if(DEFINED FROM)
    string(REPLACE "${FROM}" "${TO}" text "${text}")
endif()
file(MAKE_DIRECTORY ${BINARY_DIR})
file(WRITE ${BINARY_DIR}/calls.txt "${text}\n")
execute_process(COMMAND ${EMULATOR} ${TOOL} ${SOURCE_DIR} ${BINARY_DIR}/out ${BINARY_DIR}/calls.txt
    RESULT_VARIABLE rc ERROR_VARIABLE refusal)
if(rc EQUAL 0)
    message(FATAL_ERROR "the generator accepted the changed table")
endif()
message(STATUS "the generator refused the changed table: ${refusal}")
