# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Checks the module's include graph by folder: nothing includes a folder of a higher layer, and no
# two subsystems include each other.
#   SOURCE_DIR  the project's sources
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
set(folders ${ispctl_layer_folders})

set(failures "")
foreach(folder IN LISTS folders)
    file(GLOB sources ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
    foreach(source IN LISTS sources)
        file(STRINGS ${source} includes REGEX "^#include \"[A-Za-z0-9_]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^#include \"([A-Za-z0-9_]+)/.*$" "\\1" target "${line}")
            if(NOT DEFINED ispctl_rank_${target})
                list(APPEND failures "${folder}: ${line}: not a folder of the module")
                continue()
            endif()
            if(ispctl_rank_${target} GREATER ispctl_rank_${folder})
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
