# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Checks the dynamic symbols and the NEEDED entries of the built module.
#   LIBRARY  the built libispctl.so       NM, READELF  the target's binutils
#   EXPORTS  the exported-name list        IMPORTS      the platform-name list
#   SANITIZER  address, thread or empty: a sanitized build may also import the sanitizer runtimes
#   GLIBC_VERSION  the target's C library (major.minor): before 2.34 the threads functions are
#                  in libpthread.so.0, which is then NEEDED as well
#   C_LIBRARY  (optional) docs/architecture.md, whose table between the c-library-imports marks
#              lists the C library functions the module calls, per ABI, and whether the simulator
#              replaces each; with ABI (amd64, armhf) the imported ones must be exactly those listed
#              (those listed for "ABI?" may be missing: they come and go with the build type)
#   SIM        (optional, with C_LIBRARY) libispsim.so: among those imports, the ones it defines
#              must be exactly those marked replaced
#   LIBC       (optional) the target's libc.so.6, on a 32-bit ABI: the module must import none of
#              its functions that have a 64-bit-time form (time for __time64, localtime_r for
#              __localtime64_r, ...) or a 64-bit-offset form (fopen for fopen64, ...)
cmake_minimum_required(VERSION 3.25)

function(read_names file out)
    file(STRINGS ${file} lines REGEX "^[A-Za-z_]")
    list(TRANSFORM lines STRIP)
    list(SORT lines)
    set(${out} ${lines} PARENT_SCOPE)
endfunction()

# The names a library defines in its dynamic symbol table, without versions, sorted.
function(defined_names library out)
    execute_process(COMMAND ${NM} -D --defined-only ${library}
        OUTPUT_VARIABLE defined_out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${library}")
    endif()
    string(REGEX MATCHALL "[^\n]+" defined_lines "${defined_out}")
    set(names "")
    foreach(line IN LISTS defined_lines)
        string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
        string(REGEX REPLACE "@.*$" "" name "${name}")
        list(APPEND names ${name})
    endforeach()
    list(SORT names)
    set(${out} ${names} PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/list_differences.cmake)

read_names(${EXPORTS} exported)
read_names(${IMPORTS} imported)
set(failures "")

# Defined dynamic symbols must be exactly the exported list.
defined_names(${LIBRARY} defined)
list(REMOVE_DUPLICATES defined)
list_differences(defined exported extra missing)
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
set(c_library_imports "")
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
    if(name MATCHES "^([^@]+)@GLIBC_([0-9.]+)")
        list(APPEND c_library_imports ${CMAKE_MATCH_1})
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

# The C library functions the module calls against the table of docs/architecture.md.
if(C_LIBRARY AND NOT SANITIZER)
    file(READ ${C_LIBRARY} doc)
    string(REGEX MATCH "<!-- c-library-imports: begin -->(.*)<!-- c-library-imports: end -->" _ "${doc}")
    string(REGEX MATCHALL "\n\\| `[A-Za-z_0-9]+` \\| [a-z0-9, ?]+ \\| [a-z]+ \\|" rows "${CMAKE_MATCH_1}")
    set(listed "")
    set(optional "")
    set(replaced "")
    foreach(row IN LISTS rows)
        string(REGEX MATCH "`([A-Za-z_0-9]+)` \\| ([a-z0-9, ?]+) \\| ([a-z]+)" _ "${row}")
        set(name ${CMAKE_MATCH_1})
        string(REPLACE ", " ";" abis "${CMAKE_MATCH_2}")
        set(what ${CMAKE_MATCH_3})
        if(NOT what MATCHES "^(replaced|passes)$")
            list(APPEND failures "${C_LIBRARY}: ${name} is '${what}', neither replaced nor passes")
        endif()
        # "ABI?": imported in some build types of that ABI and not in others (the compiler's
        # inlining and the C library's fortified calls change with optimisation).
        if(ABI IN_LIST abis OR "${ABI}?" IN_LIST abis)
            list(APPEND listed ${name})
            if("${ABI}?" IN_LIST abis)
                list(APPEND optional ${name})
            endif()
            if(what STREQUAL "replaced")
                list(APPEND replaced ${name})
            endif()
        endif()
    endforeach()
    if(NOT listed)
        list(APPEND failures "${C_LIBRARY} lists no C library function for ${ABI}")
    endif()
    list(REMOVE_DUPLICATES c_library_imports)
    list_differences(c_library_imports listed unlisted stale)
    if(stale AND optional)
        list(REMOVE_ITEM stale ${optional})
    endif()
    if(unlisted)
        list(APPEND failures "C library functions the module calls that ${C_LIBRARY} does not list "
            "for ${ABI}: ${unlisted} (list each, and say whether the simulator must replace it)")
    endif()
    if(stale)
        list(APPEND failures "listed in ${C_LIBRARY} for ${ABI} but not imported: ${stale}")
    endif()
    if(SIM)
        defined_names(${SIM} sim_defined)
        foreach(name IN LISTS c_library_imports)
            if(name IN_LIST sim_defined AND NOT name IN_LIST replaced)
                list(APPEND failures "the simulator defines ${name}, which ${C_LIBRARY} says passes to the C library")
            elseif(name IN_LIST replaced AND NOT name IN_LIST sim_defined)
                list(APPEND failures "${C_LIBRARY} says the simulator replaces ${name}, which ${SIM} does not define")
            endif()
        endforeach()
    endif()
endif()

# On a 32-bit ABI, only the 64-bit-time and 64-bit-offset forms of the C library's functions.
if(LIBC AND NOT SANITIZER)
    defined_names(${LIBC} libc_defined)
    set(narrow "")
    foreach(name IN LISTS c_library_imports)
        string(REGEX REPLACE "_r$" "64_r" reentrant "${name}")
        foreach(wide "__${name}64" "__${name}_time64" "__${reentrant}" "${name}64")
            if(NOT wide STREQUAL "__${name}" AND wide IN_LIST libc_defined)
                list(APPEND narrow "${name} (not ${wide})")
                break()
            endif()
        endforeach()
    endforeach()
    if(narrow)
        list(JOIN narrow ", " text)
        list(APPEND failures "the 32-bit-time or 32-bit-offset forms of C library functions: ${text} "
            "(build with _TIME_BITS=64 and _FILE_OFFSET_BITS=64)")
    endif()
endif()

# NEEDED: the C library and libm only (and the sanitizer runtimes in a sanitized build); with a C
# library older than 2.34, libpthread too; on armhf the dynamic loader.
set(allowed libc.so.6 libm.so.6)
# On 32-bit ARM the stack protector's guard, __stack_chk_guard, is data of the dynamic loader
# (part of the C library's package, and in every process anyway), which is then NEEDED too.
if(undefined_out MATCHES "__stack_chk_guard@GLIBC_")
    list(APPEND allowed ld-linux-armhf.so.3)
endif()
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
