# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Runs the recording build's generator on its table with one platform call left out, or with
# the text FROM replaced by TO: the generator must refuse it and say why. Run with cmake -P.
#   SOURCE_DIR  the project's sources    BINARY_DIR  a scratch folder (where to write)
#   LEAVE_OUT   the call to leave out    FROM, TO    the text to replace instead
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/recorder/generate_wrappers.cmake)
file(STRINGS ${SOURCE_DIR}/recorder/calls.txt rows)
if(DEFINED LEAVE_OUT)
    list(FILTER rows EXCLUDE REGEX "^${LEAVE_OUT}[ \t]")
endif()
list(JOIN rows "\n" text)
if(DEFINED FROM)
    string(REPLACE "${FROM}" "${TO}" text "${text}")
endif()
file(MAKE_DIRECTORY ${BINARY_DIR})
file(WRITE ${BINARY_DIR}/calls.txt "${text}\n")
ispctl_generate_recorder(TABLE ${BINARY_DIR}/calls.txt
    IMPORTS ${SOURCE_DIR}/platform/imports.txt EXPORTS ${SOURCE_DIR}/include/ispctl/exports.txt
    SOURCE ${BINARY_DIR}/wrappers.cpp WRAPS wraps RENAMES ${BINARY_DIR}/renames.txt)
message(STATUS "the generator accepted the changed table")
