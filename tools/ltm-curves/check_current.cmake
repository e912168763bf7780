# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Runs the tone-curve tool into a scratch folder and fails unless its output matches the
# committed table and picture byte for byte.
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${EMULATOR} ${TOOL} ${OUT}/ltm_curves.cpp ${OUT}/ltm-curves.svg
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ltm-curves failed: ${rc}")
endif()
foreach(pair "ltm_curves.cpp;${TABLE}" "ltm-curves.svg;${PICTURE}")
    list(GET pair 0 generated)
    list(GET pair 1 committed)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${generated} ${committed}
        RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
        message(FATAL_ERROR "${committed} is not what tools/ltm-curves writes; "
                            "run: cmake --build <build dir> --target ltm-curves-update")
    endif()
endforeach()
