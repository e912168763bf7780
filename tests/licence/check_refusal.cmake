# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Feeds the licence check a source, a script and a CMake file without the licence line and the same
# three with it: it must fail and name exactly the three without. Then lets the tool add the lines
# and checks again: the three now pass, the shell script's "#!" line still first.
#   TOOL  scripts/spdx-headers.sh    WORK_DIR  a scratch folder
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(spdx "SPDX-License-Identifier: Apache-2.0")
file(WRITE ${WORK_DIR}/bare.cpp "// A source without the licence line.\nint f();\n")
file(WRITE ${WORK_DIR}/bare.sh "#!/bin/sh\n# A script without it.\ntrue\n")
file(WRITE ${WORK_DIR}/bare.cmake "# A CMake file without it.\n")
file(WRITE ${WORK_DIR}/good.cpp "// ${spdx}\n// Copyright 2026 The ispctl authors\nint f();\n")
file(WRITE ${WORK_DIR}/good.sh "#!/bin/sh\n# ${spdx}\ntrue\n")
file(WRITE ${WORK_DIR}/good.cmake "# ${spdx}\n")
set(bare ${WORK_DIR}/bare.cpp ${WORK_DIR}/bare.sh ${WORK_DIR}/bare.cmake)
set(good ${WORK_DIR}/good.cpp ${WORK_DIR}/good.sh ${WORK_DIR}/good.cmake)

execute_process(COMMAND sh ${TOOL} --check ${bare} ${good}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
set(failures "")
if(rc EQUAL 0)
    list(APPEND failures "the check passed files without the licence line:\n${out}${err}")
endif()
foreach(file IN LISTS bare)
    string(FIND "${out}" "${file}" at)
    if(at EQUAL -1)
        list(APPEND failures "the check did not name ${file}:\n${out}")
    endif()
endforeach()
foreach(file IN LISTS good)
    string(FIND "${out}" "${file}" at)
    if(NOT at EQUAL -1)
        list(APPEND failures "the check named ${file}, which has the line:\n${out}")
    endif()
endforeach()

execute_process(COMMAND sh ${TOOL} ${bare} OUTPUT_QUIET RESULT_VARIABLE rc)
execute_process(COMMAND sh ${TOOL} --check ${bare} ${good}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    list(APPEND failures "after the tool ran, the check still fails:\n${out}${err}")
endif()
file(STRINGS ${WORK_DIR}/bare.sh script_lines)
list(GET script_lines 0 first)
list(GET script_lines 1 second)
if(NOT first STREQUAL "#!/bin/sh" OR NOT second STREQUAL "# ${spdx}")
    list(APPEND failures "the tool put the lines before the script's #! line:\n${script_lines}")
endif()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "licence check:\n  ${text}")
endif()
message(STATUS "the check names the three files without the line and passes them once the tool has run")
