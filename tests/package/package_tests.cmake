# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# The checks of a release build's Debian packages (ctest --preset release, release-amd64): what
# each holds and depends on, that lintian finds nothing, that a second package build gives the
# same bytes, and that an address in the shipped library symbolises from the debug package.
# The first check makes the packages into build/…/packages; the others use them.
set(ispctl_packages ${PROJECT_BINARY_DIR}/packages)
set(ispctl_package_checks ${CMAKE_CURRENT_LIST_DIR})
add_test(NAME package.contents
    COMMAND ${CMAKE_COMMAND}
        -DCPACK_CONFIG=${PROJECT_BINARY_DIR}/CPackConfig.cmake -DOUT=${ispctl_packages}
        -DARCH=${ispctl_deb_arch} -DVERSION=${ISPCTL_VERSION_FULL} -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
        -DSIM=ON -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF}
        -DMODULE=$<TARGET_FILE:ispctl> -DSIMULATOR=$<TARGET_FILE:ispsim>
        -P ${PROJECT_SOURCE_DIR}/tests/abi/check_package.cmake)
set_tests_properties(package.contents PROPERTIES FIXTURES_SETUP packages)

add_test(NAME package.reproducible
    COMMAND ${CMAKE_COMMAND}
        -DCPACK_CONFIG=${PROJECT_BINARY_DIR}/CPackConfig.cmake -DFIRST=${ispctl_packages}
        -DSECOND=${PROJECT_BINARY_DIR}/packages-again
        -P ${ispctl_package_checks}/check_reproducible.cmake)

# lintian is looked up when the test runs (check_lintian.cmake), not when the build is configured.
add_test(NAME package.lintian
    COMMAND ${CMAKE_COMMAND} -DPACKAGES=${ispctl_packages}
        -DARCH=${ispctl_deb_arch}
        -P ${ispctl_package_checks}/check_lintian.cmake)

# gdb reads the target's binaries only natively here (no gdb-multiarch).
set(ispctl_gdb "")
if(NOT CMAKE_CROSSCOMPILING)
    find_program(ISPCTL_GDB gdb)
    if(ISPCTL_GDB)
        set(ispctl_gdb ${ISPCTL_GDB})
    endif()
endif()
add_test(NAME package.debug_symbols
    COMMAND ${CMAKE_COMMAND} -DPACKAGES=${ispctl_packages} -DWORK_DIR=${PROJECT_BINARY_DIR}/symbolise
        -DVERSION=${ISPCTL_VERSION_FULL} -DARCH=${ispctl_deb_arch} -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
        -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF} -DADDR2LINE=${CMAKE_ADDR2LINE}
        -DGDB=${ispctl_gdb}
        -P ${ispctl_package_checks}/check_debug_symbols.cmake)
set_tests_properties(package.reproducible package.lintian package.debug_symbols
    PROPERTIES FIXTURES_REQUIRED packages)

# The shipped binaries' hardening, as in a test build.
include(${PROJECT_SOURCE_DIR}/tests/abi/hardening.cmake)
ispctl_add_hardening_test(package.hardening $<TARGET_FILE:ispctl> $<TARGET_FILE:ispsim>)
