# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# The host check (cmake/ispctlCheckHost.cmake.in) names every platform name a host does not
# provide. Two builds of the sample host, neither joined by an SDK library: linked with exports it
# must be found lacking exactly the SDK's and the sensor driver's names, none of its own host
# services; without exports, every name of the import list.
#   CHECK  the check script (configured)   IMPORTS  platform/imports.txt
#   SERVICES  platform/host_services.h      NM  the target's nm
#   WITH  WITHOUT  the two host executables
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${IMPORTS} imports REGEX "^[A-Za-z_]")
list(TRANSFORM imports STRIP)
file(READ ${SERVICES} services_text)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(" services "${services_text}")
list(TRANSFORM services REPLACE "\\($" "")
list(FILTER services EXCLUDE REGEX "^(ISPCTL_PRINTF_LIKE|__attribute__|format)$")
set(sdk ${imports})
list(REMOVE_ITEM sdk ${services})

set(failures "")
foreach(case "WITH;${sdk}" "WITHOUT;${imports}")
    list(POP_FRONT case which)
    execute_process(COMMAND ${CMAKE_COMMAND} -DHOST=${${which}} -DIMPORTS=${IMPORTS} -DNM=${NM}
            -P ${CHECK}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(rc EQUAL 0)
        list(APPEND failures "${which}: the check passed a host without an SDK")
        continue()
    endif()
    # The names the message lists, one per line.
    string(REGEX MATCHALL "\n    [A-Za-z_][A-Za-z0-9_]*" named "${err}")
    list(TRANSFORM named STRIP)
    set(expected ${case})
    set(unnamed ${expected})
    list(REMOVE_ITEM unnamed ${named})
    set(wrongly ${named})
    list(REMOVE_ITEM wrongly ${expected})
    if(unnamed)
        list(APPEND failures "${which}: missing but not named: ${unnamed}")
    endif()
    if(wrongly)
        list(APPEND failures "${which}: named but provided: ${wrongly}")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "host check:\n  ${text}")
endif()
list(LENGTH sdk sdk_count)
list(LENGTH imports count)
message(STATUS "with exports ${sdk_count} names missing (the SDK's), without ${count} (all)")
