# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Checks the module's object files for references the include graph would not show.
#   OBJECTS  the module's object files, separated by '|'; each one's folder is the source folder
#            in its path (.../<target>.dir/<folder>/<file>.o)
#   EXTRA    more module objects as <folder>=<path>, separated by '|' (the probe that shows the
#            check fails)
#   TOOL_OBJECTS  the tool wing's objects as <folder>=<path>, separated by '|'
#   EXPORTS  the exported-name list            NM  the target's nm
#   LOCKED_CALLS  the platform calls that need gIspMutex, one a line (generated from the table of
#                 calls, platform/calls.txt)
# Fails when an object references any symbol (function or data) that an object of a higher layer
# defines (layers.cmake); when an object outside host/ references an exported name that another
# folder's object defines (such a call goes through an internal C++ function of the owner
# instead); and when an object other than pipeline/locked_calls.cpp references a platform call
# that needs gIspMutex. Weak definitions (inline functions and templates, emitted wherever they
# are used) belong to no folder.
# The tool wing's objects are checked for the first rule only, and for their C++ names only: its
# interfaces are C++, its C names are the platform's and the C library's, which the simulator
# stands in for.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/nm.cmake)
file(STRINGS ${LOCKED_CALLS} locked_calls)
if(NOT locked_calls)
    message(FATAL_ERROR "no platform call needs the lock in ${LOCKED_CALLS}")
endif()
set(locked_calls_owner "pipeline/locked_calls.cpp")

file(STRINGS ${EXPORTS} exported REGEX "^[A-Za-z_]")
list(TRANSFORM exported STRIP)

# The folder and source of every object: source_<path>, folder_<path>.
string(REPLACE "|" ";" objects "${OBJECTS}")
set(paths "")
foreach(object IN LISTS objects)
    if(NOT object MATCHES "\\.dir/(\\./)?([A-Za-z0-9_]+)/([^/]+)\\.(o|obj)$")
        message(FATAL_ERROR "cannot tell the folder of ${object}")
    endif()
    set(folder_${object} ${CMAKE_MATCH_2})
    string(REGEX REPLACE "\\.(o|obj)$" "" source_${object} "${CMAKE_MATCH_2}/${CMAKE_MATCH_3}")
    list(APPEND paths ${object})
endforeach()
string(REPLACE "|" ";" tool_objects "${TOOL_OBJECTS}")
foreach(entry IN LISTS tool_objects)
    string(REGEX REPLACE "^([^=]+)=(.*)$" "\\1;\\2" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 object)
    get_filename_component(name ${object} NAME)
    string(REGEX REPLACE "\\.(o|obj)$" "" name "${name}")
    set(folder_${object} ${folder})
    set(source_${object} ${folder}/${name})
    set(tool_${object} TRUE)
    list(APPEND paths ${object})
endforeach()
if(EXTRA)
    string(REPLACE "|" ";" extra "${EXTRA}")
    foreach(entry IN LISTS extra)
        string(REGEX REPLACE "^([^=]+)=(.*)$" "\\1;\\2" parts "${entry}")
        list(GET parts 0 folder)
        list(GET parts 1 object)
        set(folder_${object} ${folder})
        set(source_${object} ${folder}/probe)
        if(NOT ispctl_rank_${folder} LESS 10)
            set(tool_${object} TRUE)
        endif()
        list(APPEND paths ${object})
    endforeach()
endif()
foreach(object IN LISTS paths)
    if(NOT DEFINED ispctl_rank_${folder_${object}})
        message(FATAL_ERROR "${source_${object}}: ${folder_${object}}/ is no layer of the module")
    endif()
endforeach()

# The lines of nm over every object at once, each prefixed with its object's path (-A), in symbol
# table order (-p) so that a plain and a demangled listing line up.
function(nm_lines options out)
    ispctl_nm_lines("-A;-p;${options}" "${paths}" lines)
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Strong definitions: which folder defines each symbol.
nm_lines("--defined-only;--extern-only" defined)
foreach(line IN LISTS defined)
    if(line MATCHES "^(.+):[0-9a-fA-F]* ([A-Za-z]) ([^ ]+)$")
        set(object ${CMAKE_MATCH_1})
        set(type ${CMAKE_MATCH_2})
        set(name ${CMAKE_MATCH_3})
        # A tool object does not claim a name the module defines: the recording build's seams
        # stand in for the module's own.
        if(NOT type MATCHES "^[wWvVu]$"
           AND (NOT tool_${object} OR (name MATCHES "^_Z" AND NOT DEFINED owner_${name})))
            set(owner_${name} ${folder_${object}})
        endif()
    endif()
endforeach()

nm_lines("--undefined-only" undefined)
nm_lines("--undefined-only;-C" undefined_readable)
set(failures "")
set(index 0)
foreach(line IN LISTS undefined)
    list(GET undefined_readable ${index} readable)
    math(EXPR index "${index} + 1")
    if(NOT line MATCHES "^(.+): +U ([^ ]+)$")
        continue()
    endif()
    set(object ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    string(REGEX REPLACE "^.+: +U " "" readable "${readable}")
    set(folder ${folder_${object}})
    set(source ${source_${object}})
    if(DEFINED owner_${name})
        set(owner ${owner_${name}})
        if(ispctl_rank_${owner} GREATER ispctl_rank_${folder})
            list(APPEND failures "${source} references ${readable} of ${owner}/, a higher layer")
        elseif(NOT tool_${object} AND NOT folder STREQUAL "host" AND NOT owner STREQUAL folder
               AND name IN_LIST exported)
            list(APPEND failures "${source} calls ${name} of ${owner}/")
        endif()
    endif()
    if(NOT tool_${object} AND name IN_LIST locked_calls AND NOT source STREQUAL locked_calls_owner)
        list(APPEND failures "${source} calls ${name} outside ${locked_calls_owner}")
    endif()
endforeach()

if(failures)
    list(SORT failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "layer check failed:\n  ${text}")
endif()
list(LENGTH objects count)
list(LENGTH tool_objects tool_count)
message(STATUS "${count} module objects, ${tool_count} of the tool wing: no reference to a higher layer, no call across folders by exported name")
