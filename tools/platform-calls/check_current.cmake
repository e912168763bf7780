# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Runs the table's generator into a scratch folder and fails unless the import list it writes is
# the committed platform/imports.txt byte for byte.
#   TOOL, EMULATOR  the generator and what runs it    SOURCE_DIR  the project's sources
#   OUT  the scratch folder
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${EMULATOR} ${TOOL} ${SOURCE_DIR} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tools/platform-calls failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/imports.txt
    ${SOURCE_DIR}/platform/imports.txt RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
    message(FATAL_ERROR "platform/imports.txt is not what tools/platform-calls writes from "
                        "platform/calls.txt; run: cmake --build <build dir> --target platform-calls-update")
endif()
