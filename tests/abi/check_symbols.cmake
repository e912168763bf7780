# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Checks the dynamic symbols and the NEEDED entries of the built module.
#   LIBRARY  the built libispctl.so       NM, READELF  the target's binutils
#   EXPORTS  the exported-name list        IMPORTS      the platform-name list
#   SANITIZER  address, thread or empty: a sanitized build may also import the sanitizer runtimes
#   GLIBC_VERSION  the target's C library (major.minor): before 2.34 the threads functions are
#                  in libpthread.so.0, which is then NEEDED as well
cmake_minimum_required(VERSION 3.25)

function(read_names file out)
    file(STRINGS ${file} lines REGEX "^[A-Za-z_]")
    list(TRANSFORM lines STRIP)
    list(SORT lines)
    set(${out} ${lines} PARENT_SCOPE)
endfunction()

read_names(${EXPORTS} exported)
read_names(${IMPORTS} imported)
set(failures "")

# Defined dynamic symbols must be exactly the exported list.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE defined_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" defined_lines "${defined_out}")
set(defined "")
foreach(line IN LISTS defined_lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
    string(REGEX REPLACE "@.*$" "" name "${name}")
    list(APPEND defined ${name})
endforeach()
list(SORT defined)
list(REMOVE_DUPLICATES defined)
set(extra ${defined})
list(REMOVE_ITEM extra ${exported})
set(missing ${exported})
list(REMOVE_ITEM missing ${defined})
if(extra)
    list(APPEND failures "exported but not on the list: ${extra}")
endif()
if(missing)
    list(APPEND failures "on the list but not exported: ${missing}")
endif()

# Undefined symbols: versioned ones come from the C library or libm (their versions are checked
# through NEEDED below); unversioned strong ones must be platform names. A sanitized build binds
# the C library's names to the sanitizer runtime, unversioned, so there only the plain builds
# can tell them apart and the check is left to them.
if(SANITIZER)
    set(undefined_out "")
else()
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY}
    OUTPUT_VARIABLE undefined_out RESULT_VARIABLE rc)
endif()
string(REGEX MATCHALL "[^\n]+" undefined_lines "${undefined_out}")
set(unknown "")
foreach(line IN LISTS undefined_lines)
    string(STRIP "${line}" line)
    if(NOT line MATCHES "^([A-Za-z]) +([^ ]+)$")
        list(APPEND failures "unexpected nm line: ${line}")
        continue()
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(kind STREQUAL "w" OR kind STREQUAL "v")
        continue()
    endif()
    if(name MATCHES "@GLIBC_([0-9.]+)")
        continue()
    endif()
    list(FIND imported ${name} index)
    if(index EQUAL -1)
        list(APPEND unknown ${name})
    endif()
endforeach()
if(unknown)
    list(APPEND failures "undefined symbols neither from the C library nor on the platform list: ${unknown}")
endif()

# NEEDED: the C library and libm only (and the sanitizer runtimes in a sanitized build); with a C
# library older than 2.34, libpthread too.
set(allowed libc.so.6 libm.so.6)
if(GLIBC_VERSION AND GLIBC_VERSION VERSION_LESS 2.34)
    list(APPEND allowed libpthread.so.0)
endif()
execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic_out RESULT_VARIABLE rc)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]+\\]" needed_lines "${dynamic_out}")
set(needed "")
foreach(line IN LISTS needed_lines)
    string(REGEX REPLACE ".*\\[(.+)\\]$" "\\1" lib "${line}")
    list(APPEND needed ${lib})
endforeach()
foreach(lib IN LISTS needed)
    if(lib IN_LIST allowed)
        continue()
    endif()
    if(SANITIZER AND lib MATCHES "^lib(asan|ubsan|tsan)\\.so")
        continue()
    endif()
    list(APPEND failures "unexpected NEEDED entry: ${lib}")
endforeach()
if(NOT "libc.so.6" IN_LIST needed)
    list(APPEND failures "libc.so.6 is not NEEDED: ${needed}")
endif()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "symbol check of ${LIBRARY} failed:\n  ${text}")
endif()
list(LENGTH defined count)
# The newest C library symbol version the module needs: the oldest C library it runs with.
# (A sanitized build does not look at the undefined names: see above.)
set(newest "not checked")
if(NOT SANITIZER)
    include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/glibc_needed.cmake)
    ispctl_glibc_needed(${NM} ${LIBRARY} newest)
    set(newest "GLIBC_${newest}")
endif()
message(STATUS "${LIBRARY}: ${count} exported names, NEEDED ${needed}, needs ${newest} "
    "(built against ${GLIBC_VERSION})")
