# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# The host check (cmake/ispctlCheckHost.cmake.in) against four builds of the sample host and a
# host of no services:
#   WITH           exports its services, no SDK: lacking exactly the SDK's and sensor driver's names
#   WITHOUT        exports nothing, no SDK: lacking every name of the import list
#   WITH_SIM       exports its services, the simulator kept: complete, no default used
#   SIM_WITHOUT_EXPORTS  its services without -rdynamic, the simulator kept: complete (the link
#                  exports the names the simulator defines too), with a warning naming each
#                  service exported only for that reason
#   DEFAULTS_ONLY  a host of no services, the simulator kept: complete, every host service left
#                  to the simulator's weak defaults, and named so
#   SIM_DROPPED    exports its services, the simulator linked --as-needed and so dropped: refused,
#                  the simulator named as not loaded, although it defines every missing name
#   CHECK  the check script (configured)   IMPORTS  platform/imports.txt
#   SERVICES  platform/host_services.h      NM READELF  the target's binutils   SIM  libispsim.so
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${IMPORTS} imports REGEX "^[A-Za-z_]")
list(TRANSFORM imports STRIP)
file(READ ${SERVICES} services_text)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(" services "${services_text}")
list(TRANSFORM services REPLACE "\\($" "")
list(FILTER services EXCLUDE REGEX "^(ISPCTL_PRINTF_LIKE|__attribute__|format)$")
set(sdk ${imports})
list(REMOVE_ITEM sdk ${services})

# The names a message lists, one per line below its sentence: indented by two in a status line,
# by four in an error (CMake indents the message by two and wraps its sentences there).
function(listed_names text indent out)
    string(REGEX MATCHALL "\n${indent}[A-Za-z_][A-Za-z0-9_]*" named "${text}")
    list(TRANSFORM named STRIP)
    set(${out} ${named} PARENT_SCOPE)
endfunction()

# Fails unless `named` is exactly `expected`.
function(expect_names which what named expected)
    set(unnamed ${expected})
    if(named)
        list(REMOVE_ITEM unnamed ${named})
    endif()
    set(wrongly ${named})
    if(expected)
        list(REMOVE_ITEM wrongly ${expected})
    endif()
    if(unnamed)
        set(failures ${failures} "${which}: ${what}, but not named: ${unnamed}" PARENT_SCOPE)
    endif()
    if(wrongly)
        set(failures ${failures} "${which}: named as ${what}, but not: ${wrongly}" PARENT_SCOPE)
    endif()
endfunction()

set(failures "")
#      host           providers  passes  names listed
foreach(case "WITH;;NO;sdk" "WITHOUT;;NO;imports" "WITH_SIM;SIM;YES;" "DEFAULTS_ONLY;SIM;YES;services"
             "SIM_DROPPED;SIM;NO;sdk" "SIM_WITHOUT_EXPORTS;SIM;YES;")
    list(LENGTH case fields)
    list(GET case 0 which)
    list(GET case 1 provider_var)
    list(GET case 2 passes)
    set(names_var "")
    if(fields GREATER 3)
        list(GET case 3 names_var)
    endif()
    set(providers "")
    if(provider_var)
        set(providers ${${provider_var}})
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -DHOST=${${which}} -DPROVIDERS=${providers}
            -DIMPORTS=${IMPORTS} -DNM=${NM} -DREADELF=${READELF} -P ${CHECK}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(passes AND NOT rc EQUAL 0)
        list(APPEND failures "${which}: the check refused a complete host:\n${out}${err}")
        continue()
    elseif(NOT passes AND rc EQUAL 0)
        list(APPEND failures "${which}: the check passed a host it must refuse:\n${out}")
        continue()
    endif()
    set(expected "")
    if(names_var)
        set(expected ${${names_var}})
    endif()
    # Names exported only because a provider defines them: warned of, to standard error, only for
    # the host linked without -rdynamic.
    set(warned "")
    string(FIND "${err}" "only because a provider defines them" warned_at)
    if(NOT warned_at EQUAL -1)
        string(SUBSTRING "${err}" ${warned_at} -1 warning)
        listed_names("${warning}" "    " warned)
    endif()
    set(expected_warned "")
    if(which STREQUAL "SIM_WITHOUT_EXPORTS")
        set(expected_warned ${services})
    endif()
    expect_names(${which} "exported only because a provider defines them" "${warned}"
        "${expected_warned}")
    # The hint for names the host defines nowhere says where they come from; -rdynamic only
    # for names the host defines and does not export.
    if(which STREQUAL "WITH" AND err MATCHES "rdynamic")
        list(APPEND failures "${which}: the hint for the missing SDK names speaks of -rdynamic:\n${err}")
    endif()
    if(which STREQUAL "WITHOUT" AND NOT err MATCHES "rdynamic")
        list(APPEND failures "${which}: the hint for unexported host services does not say -rdynamic:\n${err}")
    endif()
    if(passes)
        listed_names("${out}" "  " named)
        expect_names(${which} "left to a default" "${named}" "${expected}")
    else()
        # A provider the host does not load contributes nothing: its names count as missing.
        listed_names("${err}" "    " named)
        expect_names(${which} "missing" "${named}" "${expected}")
    endif()
    if(which STREQUAL "SIM_DROPPED")
        # CMake wraps the message's sentences; the listed paths stay on lines of their own.
        string(REGEX REPLACE "[ \n]+" " " flat "${err}")
        string(FIND "${flat}" "does not load these providers" at)
        string(FIND "${err}" "${SIM}" sim_at)
        if(at EQUAL -1 OR sim_at EQUAL -1)
            list(APPEND failures "${which}: the check does not name ${SIM} as not loaded:\n${err}")
        endif()
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "host check:\n  ${text}")
endif()
list(LENGTH sdk sdk_count)
list(LENGTH imports count)
list(LENGTH services services_count)
message(STATUS "with exports ${sdk_count} names missing (the SDK's), without ${count} (all); "
    "with the simulator complete, its ${services_count} host-service defaults named when the host "
    "exports none, and its ${services_count} services warned of when the host is linked without "
    "-rdynamic; a dropped simulator refused")
