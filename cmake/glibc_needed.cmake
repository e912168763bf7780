# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# The oldest C library a binary runs with: the newest GLIBC_ version among the symbols it
# imports. Used by the symbol check and by the packages' Depends.
#   ispctl_glibc_needed(NM binary out)   out: "2.34", or empty when it imports no versioned name

function(ispctl_glibc_needed nm binary out)
    execute_process(COMMAND ${nm} -D --undefined-only ${binary}
        OUTPUT_VARIABLE undefined ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${nm} -D --undefined-only ${binary} failed: ${err}")
    endif()
    string(REGEX MATCHALL "@GLIBC_[0-9.]+" versions "${undefined}")
    list(TRANSFORM versions REPLACE "^@GLIBC_" "")
    set(newest "")
    if(versions)
        list(REMOVE_DUPLICATES versions)
        list(SORT versions COMPARE NATURAL ORDER DESCENDING)
        list(GET versions 0 newest)
    endif()
    set(${out} "${newest}" PARENT_SCOPE)
endfunction()
