# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Checks that every tracked C and C++ source is as clang-format writes it with the project's
# .clang-format: clang-format --dry-run -Werror over all of them, which names each file and line
# that differs. Run with cmake -P.
#   CLANG_FORMAT  the formatter    SOURCE_DIR  the project's sources
#   FILES         instead of the tracked sources, these (the check's own refusal test)
# Left out, each for its reason:
#   colour/ltm_curves.cpp   written by tools/ltm-curves, whose table layout the committed-file
#                           check compares byte for byte
#   tests/format/unformatted.cpp   the source the refusal test feeds the check
#   *.cpp.in                templates CMake fills in, not C++ until it has
cmake_minimum_required(VERSION 3.25)
set(skipped colour/ltm_curves.cpp tests/format/unformatted.cpp)

if(NOT DEFINED FILES)
    find_program(GIT git)
    if(NOT GIT OR NOT EXISTS ${SOURCE_DIR}/.git)
        message(FATAL_ERROR "the format check reads the tracked sources: ${SOURCE_DIR} is no git work tree")
    endif()
    execute_process(COMMAND ${GIT} ls-files -- *.c *.h *.cpp
        WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "git ls-files failed in ${SOURCE_DIR}")
    endif()
    string(REGEX MATCHALL "[^\n]+" FILES "${text}")
    list(REMOVE_ITEM FILES ${skipped})
endif()
list(LENGTH FILES count)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${FILES}
    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc ERROR_VARIABLE diagnostics)
if(NOT rc EQUAL 0)
    string(REGEX MATCHALL "[^\n]+: error: code should be clang-formatted" lines "${diagnostics}")
    list(LENGTH lines wrong)
    message(NOTICE "${diagnostics}")
    message(FATAL_ERROR "${wrong} places in the ${count} sources are not as clang-format writes "
        "them: run clang-format -i on the files named above")
endif()
message(STATUS "${count} sources as clang-format writes them")
