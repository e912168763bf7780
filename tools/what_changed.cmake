# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Says which of the regenerated files now differ from the last commit (after the target
# regenerate has run every regenerator). Run with cmake -P.
#   SOURCE_DIR  the project's sources    FILES  the regenerated files, relative to it
cmake_minimum_required(VERSION 3.25)
find_program(GIT git)
if(NOT GIT OR NOT EXISTS ${SOURCE_DIR}/.git)
    message(STATUS "regenerated: ${FILES} (no git checkout to compare them with)")
    return()
endif()
execute_process(COMMAND ${GIT} status --porcelain -- ${FILES}
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE changed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "git status failed in ${SOURCE_DIR}")
endif()
if(changed STREQUAL "")
    message(STATUS "regenerated: nothing differs from the last commit")
else()
    message(STATUS "regenerated, and now differing from the last commit:\n${changed}"
        "Review them with git diff and commit them with the change that made them.")
endif()
