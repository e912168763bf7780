# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Runs lintian on every package in PACKAGES (the debug-symbol packages included) and fails on any
# error or warning it reports. The tags a package overrides are in its own overrides file
# (share/lintian/overrides/NAME, from cmake/lintian/), each with its reason, as the integration
# guide explains them.
#   PACKAGES  the folder the packages were made in   ARCH  Debian arch
cmake_minimum_required(VERSION 3.25)

# Looked up now: one installed after the build was configured is found.
find_program(LINTIAN lintian NO_CACHE)
if(NOT LINTIAN)
    message(FATAL_ERROR "lintian not found: install Debian's lintian")
endif()
file(GLOB packages ${PACKAGES}/*.deb)
if(NOT packages)
    message(FATAL_ERROR "no packages in ${PACKAGES}")
endif()
# The exit status says whether there is an error or a warning; the tags printed say which.
execute_process(COMMAND ${LINTIAN} --fail-on error,warning --tag-display-limit 0 ${packages}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lintian (${rc}):\n${out}${err}")
endif()
list(LENGTH packages count)
message(STATUS "lintian: no error or warning in ${count} packages\n${out}")
