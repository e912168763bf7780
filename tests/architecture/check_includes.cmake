# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Checks the module's include graph by folder: nothing includes a folder of a higher layer, and no
# two subsystems include each other.
#   SOURCE_DIR  the project's sources
# Layers, bottom to top: include/ispctl, platform, common; pipeline; the subsystems; host.
cmake_minimum_required(VERSION 3.25)

set(rank_ispctl 0)
set(rank_platform 0)
set(rank_common 0)
set(rank_pipeline 1)
foreach(subsystem picture exposure colour noise sensor adaptive)
    set(rank_${subsystem} 2)
endforeach()
set(rank_host 3)
set(folders common pipeline picture exposure colour noise sensor adaptive host)

set(failures "")
foreach(folder IN LISTS folders)
    file(GLOB sources ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
    foreach(source IN LISTS sources)
        file(STRINGS ${source} includes REGEX "^#include \"[A-Za-z0-9_]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^#include \"([A-Za-z0-9_]+)/.*$" "\\1" target "${line}")
            if(NOT DEFINED rank_${target})
                list(APPEND failures "${folder}: ${line}: not a folder of the module")
                continue()
            endif()
            if(rank_${target} GREATER rank_${folder})
                list(APPEND failures "${folder}: ${line}: a higher layer")
            endif()
            if(NOT target STREQUAL folder)
                set(edge_${folder}_${target} TRUE)
            endif()
        endforeach()
    endforeach()
endforeach()

foreach(a IN LISTS folders)
    foreach(b IN LISTS folders)
        if(a STRLESS b AND edge_${a}_${b} AND edge_${b}_${a})
            list(APPEND failures "${a} and ${b} include each other")
        endif()
    endforeach()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "include check failed:\n  ${text}")
endif()
message(STATUS "include graph: no folder includes a higher layer, no two subsystems each other")
