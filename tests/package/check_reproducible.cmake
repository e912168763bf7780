# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Makes the packages a second time, into SECOND, and compares every package with the one of the
# same name in FIRST byte for byte: the files' time stamps are the last commit's, and nothing of
# the moment or the place of the build goes in.
#   CPACK_CONFIG  the build's CPackConfig.cmake   FIRST  the packages made before   SECOND  a scratch folder
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../abi/make_packages.cmake)
ispctl_make_packages(${CPACK_CONFIG} ${SECOND})
file(GLOB first RELATIVE ${FIRST} ${FIRST}/*.deb)
file(GLOB second RELATIVE ${SECOND} ${SECOND}/*.deb)
if(NOT first OR NOT first STREQUAL second)
    message(FATAL_ERROR "the two builds made different packages:\n  ${first}\n  ${second}")
endif()
set(differ "")
foreach(package IN LISTS first)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FIRST}/${package} ${SECOND}/${package}
        RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        list(APPEND differ ${package})
    endif()
endforeach()
if(differ)
    list(JOIN differ "\n  " text)
    message(FATAL_ERROR "two package builds differ (compare them with diffoscope):\n  ${text}")
endif()
list(LENGTH first count)
message(STATUS "two package builds: the same ${count} packages, byte for byte")
