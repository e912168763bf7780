# Runs the recording build's generator on its table with one platform call left out: the
# generator must refuse it and name the call. Run with cmake -P; BINARY_DIR is where to write.
#   SOURCE_DIR  the project's sources    BINARY_DIR  a scratch folder    LEAVE_OUT  the call
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/recorder/generate_wrappers.cmake)
file(STRINGS ${SOURCE_DIR}/recorder/calls.txt rows)
list(FILTER rows EXCLUDE REGEX "^${LEAVE_OUT}[ \t]")
list(JOIN rows "\n" text)
file(MAKE_DIRECTORY ${BINARY_DIR})
file(WRITE ${BINARY_DIR}/calls.txt "${text}\n")
ispctl_generate_recorder(TABLE ${BINARY_DIR}/calls.txt
    IMPORTS ${SOURCE_DIR}/platform/imports.txt EXPORTS ${SOURCE_DIR}/include/ispctl/exports.txt
    SOURCE ${BINARY_DIR}/wrappers.cpp WRAPS wraps RENAMES ${BINARY_DIR}/renames.txt)
message(STATUS "the generator accepted a table without ${LEAVE_OUT}")
