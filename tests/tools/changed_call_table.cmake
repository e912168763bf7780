# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Writes the table of calls with the text FROM replaced by TO into OUT_DIR/calls.txt, and runs the
# generator on it, so that a build can be made with the changed table's facts. Run with cmake -P.
#   TOOL, EMULATOR  the generator and what runs it    SOURCE_DIR  the project's sources
#   OUT_DIR     where the changed table and the generator's files go
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE_DIR}/platform/calls.txt text)
string(FIND "${text}" "${FROM}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "platform/calls.txt has no '${FROM}'")
endif()
string(REPLACE "${FROM}" "${TO}" text "${text}")
file(MAKE_DIRECTORY ${OUT_DIR})
file(WRITE ${OUT_DIR}/calls.txt "${text}")
execute_process(COMMAND ${EMULATOR} ${TOOL} ${SOURCE_DIR} ${OUT_DIR}/out ${OUT_DIR}/calls.txt
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the generator refused the changed table")
endif()
