# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Compares the built module's ABI with the committed baseline of its ABI (abi/ARCH/): the exported
# interface (libispctl.so) and the platform imports as the module's headers declare them (the
# probe library of tests/abi/platform_imports.c.in), each with abidiff against the abidw output
# kept there. Any difference fails with abidiff's report and the version bump it calls for.
# With RENEW=ON it writes the baseline anew instead, once the version in CMakeLists.txt has been
# bumped as far as the difference requires (scripts/abi-baseline.sh runs it for each ABI).
#   ABIDW ABIDIFF  the tools   MODULE PROBE  the two libraries   BASELINE  abi/ARCH
#   VERSION  the project version   RENEW  ON to renew
#   DEBUG_DIR  (optional) the shipped module's debug files (a debug package's usr/lib/debug):
#              MODULE is then the stripped library of a package, read with them, and PROBE empty
# Deliberate changes that are not to count are suppressed in abi/suppressions.txt (abidiff's
# suppression form).
cmake_minimum_required(VERSION 3.25)

foreach(tool IN ITEMS ABIDW ABIDIFF)
    if(NOT ${tool})
        message(FATAL_ERROR "abidw and abidiff not found: install Debian's abigail-tools")
    endif()
endforeach()
set(abidw_options --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash
    --exported-interfaces-only)

set(version_file ${BASELINE}/version)
set(base_version "")
if(EXISTS ${version_file})
    file(STRINGS ${version_file} base_version LIMIT_COUNT 1)
endif()

# abidiff's exit status: bit 4 an ABI change, bit 8 a removal; 1 and 2 its own errors.
set(change 0)
set(reports "")
set(pairs "libispctl.abi|${MODULE}")
if(PROBE)
    list(APPEND pairs "platform.abi|${PROBE}")
endif()
set(abidiff_options --exported-interfaces-only)
if(DEBUG_DIR)
    list(APPEND abidiff_options --debug-info-dir2 ${DEBUG_DIR})
endif()
get_filename_component(suppressions ${BASELINE}/../suppressions.txt ABSOLUTE)
if(EXISTS ${suppressions})
    list(APPEND abidiff_options --suppressions ${suppressions})
endif()
foreach(pair IN LISTS pairs)
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 binary)
    set(baseline ${BASELINE}/${name})
    if(NOT EXISTS ${baseline})
        set(change 12)
        string(APPEND reports "no baseline ${baseline}\n")
        continue()
    endif()
    execute_process(COMMAND ${ABIDIFF} ${abidiff_options} ${baseline} ${binary}
        OUTPUT_VARIABLE report ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${ABIDIFF} failed to run: ${rc}")
    endif()
    math(EXPR tool_error "${rc} & 3")
    if(NOT tool_error EQUAL 0)
        message(FATAL_ERROR "${ABIDIFF} ${baseline} ${binary} failed (${rc}):\n${report}${err}")
    endif()
    if(NOT rc EQUAL 0)
        math(EXPR change "${change} | ${rc}")
        string(APPEND reports "abidiff ${baseline} ${binary}:\n${report}\n")
    endif()
endforeach()

# An addition (functions or variables added, nothing removed or changed) keeps every host
# working; anything else may break one. abidiff's summary lines say which.
set(removed_or_changed 0)
set(added 0)
string(REGEX MATCHALL "[0-9]+ (Removed|Changed)" counts "${reports}")
foreach(count IN LISTS counts)
    string(REGEX REPLACE " .*" "" count "${count}")
    math(EXPR removed_or_changed "${removed_or_changed} + ${count}")
endforeach()
string(REGEX MATCHALL "[0-9]+ Added" counts "${reports}")
foreach(count IN LISTS counts)
    string(REGEX REPLACE " .*" "" count "${count}")
    math(EXPR added "${added} + ${count}")
endforeach()
set(incompatible TRUE)
if(removed_or_changed EQUAL 0 AND added GREATER 0 AND NOT reports MATCHES "no baseline")
    set(incompatible FALSE)
endif()
if(incompatible)
    set(needed "a change a host may depend on (removed or changed): the major version must go up (the minor one while the major is 0)")
else()
    set(needed "an addition: the minor version must go up (the patch one while the major is 0)")
endif()

if(NOT RENEW)
    if(change EQUAL 0)
        message(STATUS "${MODULE} and the platform imports have the ABI of ${base_version} (${BASELINE})")
        return()
    endif()
    message(FATAL_ERROR "The ABI differs from the baseline of ${base_version} in ${BASELINE}: "
        "${needed}. If the change is meant, bump the version in CMakeLists.txt "
        "(project(ispctl VERSION ...)), add it to CHANGELOG.md, and renew the baselines of both "
        "ABIs with scripts/abi-baseline.sh; otherwise undo the change.\n\n${reports}")
endif()

# Renewal: only with the version bumped as far as the change requires.
if(change EQUAL 0 AND base_version STREQUAL VERSION)
    message(STATUS "${BASELINE} is current for ${VERSION}: nothing to renew")
    return()
endif()
if(change AND base_version)
    string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" _ "${base_version}")
    set(base_major ${CMAKE_MATCH_1})
    set(base_minor ${CMAKE_MATCH_2})
    string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" _ "${VERSION}")
    set(major ${CMAKE_MATCH_1})
    set(minor ${CMAKE_MATCH_2})
    # Before 1.0 each number plays the part of the one before it: a break bumps the minor number
    # (0.2 to 0.3), an addition the patch number (0.2.0 to 0.2.1, which find_package(ispctl 0.2)
    # still takes).
    if(VERSION VERSION_LESS_EQUAL base_version)
        set(bumped FALSE)
    elseif(incompatible AND base_major GREATER 0)
        set(bumped FALSE)
        if(major GREATER base_major)
            set(bumped TRUE)
        endif()
    elseif(incompatible OR base_major GREATER 0)
        set(bumped FALSE)
        if(major GREATER base_major OR (major EQUAL base_major AND minor GREATER base_minor))
            set(bumped TRUE)
        endif()
    else()
        set(bumped TRUE)  # an addition before 1.0: any later version, 0.2.1 the least
    endif()
    if(NOT bumped)
        message(FATAL_ERROR "The ABI differs from the baseline of ${base_version}: ${needed}, "
            "but CMakeLists.txt says ${VERSION}. Bump the version first.\n\n${reports}")
    endif()
endif()
file(MAKE_DIRECTORY ${BASELINE})
foreach(pair "libispctl.abi;${MODULE}" "platform.abi;${PROBE}")
    list(GET pair 0 name)
    list(GET pair 1 binary)
    execute_process(COMMAND ${ABIDW} ${abidw_options} --out-file ${BASELINE}/${name} ${binary}
        RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ABIDW} ${binary} failed: ${err}")
    endif()
endforeach()
file(WRITE ${version_file} "${VERSION}\n")
message(STATUS "${BASELINE} renewed for ${VERSION}")
