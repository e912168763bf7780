# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Checks the module's object files for calls the include graph would not show.
#   OBJECTS  the module's object files, separated by '|'; each one's subsystem is the source folder
#            in its path (.../<target>.dir/<folder>/<file>.o)
#   EXTRA    more objects as <folder>=<path>, separated by '|' (the probe that shows the check fails)
#   EXPORTS  the exported-name list            NM  the target's nm
# Fails when an object outside host/ references an exported name that another folder's object
# defines (such a call goes through an internal C++ function of the owner instead), and when an
# object other than pipeline/locked_calls.cpp references a platform call that needs gIspMutex.
cmake_minimum_required(VERSION 3.25)

set(locked_calls API_ISP_Run API_ISP_GetVIState Sensor_Read Sensor_Write)
set(locked_calls_owner "pipeline/locked_calls.cpp")

file(STRINGS ${EXPORTS} exported REGEX "^[A-Za-z_]")
list(TRANSFORM exported STRIP)

# <folder>=<path> entries of every object.
string(REPLACE "|" ";" objects "${OBJECTS}")
set(entries "")
foreach(object IN LISTS objects)
    if(NOT object MATCHES "\\.dir/(\\./)?([A-Za-z0-9_]+)/([^/]+)\\.(o|obj)$")
        message(FATAL_ERROR "cannot tell the folder of ${object}")
    endif()
    list(APPEND entries "${CMAKE_MATCH_2}/${CMAKE_MATCH_3}=${object}")
endforeach()
if(EXTRA)
    string(REPLACE "|" ";" extra "${EXTRA}")
    foreach(entry IN LISTS extra)
        string(REGEX REPLACE "^([^=]+)=(.*)$" "\\1/probe=\\2" entry "${entry}")
        list(APPEND entries "${entry}")
    endforeach()
endif()

# Names of nm lines of one kind: defined external symbols or undefined ones.
function(symbols object mode out)
    execute_process(COMMAND ${NM} ${mode} ${object} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${NM} ${mode} failed on ${object}")
    endif()
    string(REGEX MATCHALL "[^\n]+" lines "${text}")
    set(names "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
        list(APPEND names ${name})
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# Which folder defines each exported name.
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^([^/]+)/([^=]+)=(.*)$" "\\1;\\2;\\3" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 2 object)
    symbols(${object} "--defined-only;--extern-only" defined)
    foreach(name IN LISTS defined)
        if(name IN_LIST exported)
            set(owner_${name} ${folder})
        endif()
    endforeach()
endforeach()

set(failures "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^([^/]+)/([^=]+)=(.*)$" "\\1;\\2;\\3" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 file)
    list(GET parts 2 object)
    string(REGEX REPLACE "\\.(o|obj)$" "" source "${folder}/${file}")
    symbols(${object} "--undefined-only" undefined)
    foreach(name IN LISTS undefined)
        if(NOT folder STREQUAL "host" AND DEFINED owner_${name}
           AND NOT owner_${name} STREQUAL folder)
            list(APPEND failures "${source} calls ${name} of ${owner_${name}}/")
        endif()
        if(name IN_LIST locked_calls AND NOT source STREQUAL locked_calls_owner)
            list(APPEND failures "${source} calls ${name} outside ${locked_calls_owner}")
        endif()
    endforeach()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "layer check failed:\n  ${text}")
endif()
list(LENGTH entries count)
message(STATUS "${count} module objects: no call across folders by exported name")
