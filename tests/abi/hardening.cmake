# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# ispctl_add_hardening_test(name binary...): hardening-check (Debian's devscripts) on the binaries,
# requiring what Debian's hardening flags give a shared library: the stack protector, read-only
# relocations and immediate binding, and fortified C library calls unless the build is a Debug
# one (-O0, where the C library fortifies nothing). Position-independent executables and control
# flow protection are not asked for: these are libraries, and neither ABI's flags include the latter.
find_program(ISPCTL_HARDENING_CHECK hardening-check)
function(ispctl_add_hardening_test name)
    if(NOT ISPCTL_HARDENING_CHECK)
        add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo
            "hardening-check not found: install Debian's devscripts")
        set_tests_properties(${name} PROPERTIES WILL_FAIL ON)
        return()
    endif()
    set(options --nopie --nocfprotection)
    if(CMAKE_BUILD_TYPE STREQUAL "Debug")
        list(APPEND options --nofortify)
    endif()
    add_test(NAME ${name} COMMAND ${ISPCTL_HARDENING_CHECK} ${options} ${ARGN})
endfunction()
