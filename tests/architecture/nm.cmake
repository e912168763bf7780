# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# One nm over many object files, for the architecture checks run with cmake -P (NM: the target's nm).
# ispctl_nm_lines(options objects out): nm's output lines, in out.
function(ispctl_nm_lines options objects out)
    execute_process(COMMAND ${NM} ${options} ${objects}
        OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${NM} ${options} failed: ${err}")
    endif()
    string(REPLACE ";" "\\;" text "${text}")
    string(REGEX MATCHALL "[^\n]+" lines "${text}")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()
