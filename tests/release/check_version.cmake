# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# The build's version (cmake/version.cmake) in a scratch project of its own history: the release
# commit says the release's version, a commit after it says so with the count and the hash, with
# a tag and without one (a clone without tags); a tree without git takes .tarball-version, or says
# it is unknown; a version given that is not the release's is refused.
#   SOURCE_DIR  the source tree   WORK_DIR  a scratch folder
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
set(repo ${WORK_DIR}/repo)
file(MAKE_DIRECTORY ${repo}/cmake)
file(COPY ${SOURCE_DIR}/cmake/version.cmake DESTINATION ${repo}/cmake)
set(failures "")

function(run out)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${repo} OUTPUT_VARIABLE value
        ERROR_VARIABLE err RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed: ${err}")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
function(git)
    run(_ git -c user.name=t -c user.email=t@example.org -c commit.gpgsign=false
        -c tag.gpgsign=false ${ARGN})
endfunction()
function(write_project version)
    file(WRITE ${repo}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\n"
        "project(ispctl VERSION ${version} LANGUAGES NONE)\ninclude(cmake/version.cmake)\n"
        "file(WRITE \${PROJECT_BINARY_DIR}/version \"\${ISPCTL_VERSION_FULL} \${ISPCTL_VERSION_TWEAK}\")\n")
endfunction()
# expect(what "version tweak" [cmake args]): configures afresh and compares.
function(expect what expected)
    file(REMOVE_RECURSE ${WORK_DIR}/build)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${repo} -B ${WORK_DIR}/build ${ARGN}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(expected STREQUAL "refused")
        if(rc EQUAL 0)
            set(failures ${failures} "${what}: configured, not refused" PARENT_SCOPE)
        endif()
        return()
    endif()
    if(NOT rc EQUAL 0)
        set(failures ${failures} "${what}: configure failed: ${err}" PARENT_SCOPE)
        return()
    endif()
    file(READ ${WORK_DIR}/build/version got)
    if(NOT got MATCHES "^${expected}$")
        set(failures ${failures} "${what}: '${got}', not '${expected}'" PARENT_SCOPE)
    endif()
endfunction()

git(init -q)
write_project(1.2.3)
git(add -A)
git(commit -q -m release)
expect("the release commit" "1\\.2\\.3 0")
file(WRITE ${repo}/later "1")
git(add -A)
git(commit -q -m later)
file(APPEND ${repo}/later "2")
git(commit -q -a -m "later again")
run(head git rev-parse --short=12 HEAD)
expect("two commits after the release, no tag" "1\\.2\\.3\\+2\\.g${head} 2")
# A tag of the release on the second commit counts from there.
git(tag -a v1.2.3 -m 1.2.3 HEAD~1)
expect("one commit after the tagged release" "1\\.2\\.3\\+1\\.g${head} 1")
expect("a version given by the build" "1\\.2\\.3\\+4\\.gabc 4" -DISPCTL_BUILD_VERSION=1.2.3+4.gabc)
expect("another release's version given" "refused" -DISPCTL_BUILD_VERSION=1.2.4)
# The next release: its own commit says its version, whatever the older tag.
write_project(1.3.0)
git(commit -q -a -m "release 1.3.0")
expect("the next release commit" "1\\.3\\.0 0")

# Without git: .tarball-version, else unknown.
file(REMOVE_RECURSE ${repo}/.git)
expect("no git, no .tarball-version" "1\\.3\\.0\\+unknown 0")
file(WRITE ${repo}/.tarball-version "1.3.0+7.g0123456789ab\n")
expect("no git, .tarball-version" "1\\.3\\.0\\+7\\.g0123456789ab 7")
file(WRITE ${repo}/.tarball-version "9.9.9\n")
expect("no git, another release's .tarball-version" "refused")

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "the build's version:\n  ${text}")
endif()
message(STATUS "the build's version names the code: release, after it, tagged or not, tarball")
