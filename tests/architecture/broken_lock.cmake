# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Proves that clang's thread-safety analysis enforces the lock rule: each file that takes
# gIspMutex must compile clean as it is, and fail once any one of its lock statements is removed,
# or once it logs while holding the lock; and no module source but the mutex primitive's own
# headers switches the analysis off.
#   CLANGXX  clang++            SOURCE_DIR  the project's sources     WORK_DIR  for the variants
cmake_minimum_required(VERSION 3.25)

set(files sensor/registers.cpp pipeline/run_loop.cpp)
set(lock_pattern "(ispctl::)?MutexLock lock\\((ispctl::)?gIspMutex\\);")
set(lock_statement "::ispctl::MutexLock lock(::ispctl::gIspMutex);")
set(marker "@ISPCTL_LOCK@")

set(failures "")
set(variants 0)

# Compiles source with the analysis as errors; sets ok (true when clean) and log.
function(analyse source)
    execute_process(
        COMMAND ${CLANGXX} -std=c++20 -fsyntax-only -fno-exceptions -fno-rtti
                -Wthread-safety -Werror -I${SOURCE_DIR} -I${SOURCE_DIR}/include
                -DISPCTL_PARAM_FILE="/dev/null" -DISPCTL_HEX_LOG="/dev/null" -x c++ ${source}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc EQUAL 0)
        set(ok TRUE PARENT_SCOPE)
    else()
        set(ok FALSE PARENT_SCOPE)
    endif()
    set(log "${out}${err}" PARENT_SCOPE)
endfunction()

# Content with the k-th marker (0-based) replaced by replacement and every other by the lock.
function(variant text k replacement out)
    set(result "")
    set(index 0)
    while(TRUE)
        string(FIND "${text}" "${marker}" pos)
        if(pos EQUAL -1)
            break()
        endif()
        string(SUBSTRING "${text}" 0 ${pos} head)
        string(LENGTH "${marker}" length)
        math(EXPR rest_start "${pos} + ${length}")
        string(SUBSTRING "${text}" ${rest_start} -1 text)
        if(index EQUAL k)
            string(APPEND result "${head}${replacement}")
        else()
            string(APPEND result "${head}${lock_statement}")
        endif()
        math(EXPR index "${index} + 1")
    endwhile()
    string(APPEND result "${text}")
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The analysis is switched off nowhere: the macro is defined in common/thread_safety.h, and only the
# mutex primitive (common/mutex.h) may use it.
set(module_sources "")
foreach(folder common pipeline picture exposure colour noise sensor adaptive host)
    file(GLOB found ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND module_sources ${found})
endforeach()
foreach(source IN LISTS module_sources)
    if(source MATCHES "/common/(thread_safety|mutex)\\.h$")
        continue()
    endif()
    file(STRINGS ${source} switched_off REGEX "NO_THREAD_SAFETY_ANALYSIS|no_thread_safety_analysis")
    if(switched_off)
        file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
        list(APPEND failures "${relative} switches the analysis off")
    endif()
endforeach()

file(MAKE_DIRECTORY ${WORK_DIR})
foreach(file IN LISTS files)
    analyse(${SOURCE_DIR}/${file})
    if(NOT ok)
        list(APPEND failures "${file} as it stands does not pass the analysis:\n${log}")
        continue()
    endif()
    file(READ ${SOURCE_DIR}/${file} text)
    string(REGEX REPLACE "${lock_pattern}" "${marker}" marked "${text}")
    string(REGEX MATCHALL "${marker}" found "${marked}")
    list(LENGTH found count)
    if(count EQUAL 0)
        list(APPEND failures "${file} takes no lock")
        continue()
    endif()
    string(MAKE_C_IDENTIFIER ${file} stem)
    math(EXPR last "${count} - 1")
    foreach(k RANGE ${last})
        # The lock statement removed.
        variant("${marked}" ${k} "" dropped)
        set(source ${WORK_DIR}/${stem}_without_lock_${k}.cpp)
        file(WRITE ${source} "${dropped}")
        analyse(${source})
        math(EXPR variants "${variants} + 1")
        if(ok OR NOT log MATCHES "requires holding mutex 'gIspMutex'")
            list(APPEND failures "${file} without lock statement ${k} is not refused:\n${log}")
        endif()
    endforeach()
    # A log line under the first lock.
    variant("${marked}" 0 "${lock_statement} LogTrace(\"under the lock\\n\");" logging)
    set(source ${WORK_DIR}/${stem}_logging_under_lock.cpp)
    file(WRITE ${source} "${logging}")
    analyse(${source})
    math(EXPR variants "${variants} + 1")
    if(ok OR NOT log MATCHES "cannot call function 'LogTrace' while mutex 'gIspMutex' is held")
        list(APPEND failures "${file} logging under the lock is not refused:\n${log}")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "lock-rule check failed:\n${text}")
endif()
message(STATUS "lock rule: ${variants} broken variants refused by the analysis")
