# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# The table of calls between the module and its platform and host (platform/calls.txt) and its
# generator (tools/platform-calls), which writes into ISPCTL_PLATFORM_CALLS_DIR what the recording
# build, the simulator, the virtual camera and the tests are built from, and a source that
# compiles only when the platform headers declare every import as the table does: building it is
# the check of the table against the headers.
#   cmake --build <dir> --target platform-calls-update   rewrites platform/imports.txt
add_executable(ispctl-platform-calls ${PROJECT_SOURCE_DIR}/tools/platform-calls/platform_calls.cpp)
target_compile_options(ispctl-platform-calls PRIVATE ${ISPCTL_WARNINGS})

set(ISPCTL_PLATFORM_CALLS_TABLE ${PROJECT_SOURCE_DIR}/platform/calls.txt)
set(ISPCTL_PLATFORM_CALLS_DIR ${PROJECT_BINARY_DIR}/platform-calls)
set(ispctl_platform_calls_files "")
foreach(file imports.txt import_threads.txt locked_calls.txt recorder_wrappers.cpp
        recorder_renames.txt recorder_wraps.rsp sim_platform_names.cpp vcam_imports.cpp
        vcam_call_kinds.cpp abi_platform_imports.c table_check.cpp call_table.cpp)
    list(APPEND ispctl_platform_calls_files ${ISPCTL_PLATFORM_CALLS_DIR}/${file})
endforeach()
file(GLOB ispctl_platform_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/*.h)
# The tool rewrites only the files whose text changes; the stamp marks the run.
add_custom_command(OUTPUT ${ISPCTL_PLATFORM_CALLS_DIR}/stamp
    BYPRODUCTS ${ispctl_platform_calls_files}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:ispctl-platform-calls>
        ${PROJECT_SOURCE_DIR} ${ISPCTL_PLATFORM_CALLS_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${ISPCTL_PLATFORM_CALLS_DIR}/stamp
    DEPENDS ispctl-platform-calls ${ISPCTL_PLATFORM_CALLS_TABLE} ${ispctl_platform_headers}
        ${ISPCTL_EXPORTS_FILE}
    COMMENT "Generating the platform calls' lists and wrappers from platform/calls.txt"
    VERBATIM)
add_custom_target(ispctl_platform_calls DEPENDS ${ISPCTL_PLATFORM_CALLS_DIR}/stamp)

# The table against the headers, on every build.
add_library(ispctl_platform_table_check OBJECT ${ISPCTL_PLATFORM_CALLS_DIR}/table_check.cpp)
target_include_directories(ispctl_platform_table_check PRIVATE
    ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_options(ispctl_platform_table_check PRIVATE ${ISPCTL_WARNINGS})
add_dependencies(ispctl_platform_table_check ispctl_platform_calls)

add_custom_target(platform-calls-update
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ISPCTL_PLATFORM_CALLS_DIR}/imports.txt
        ${ISPCTL_IMPORTS_FILE}
    DEPENDS ispctl_platform_calls
    COMMENT "Rewriting platform/imports.txt from platform/calls.txt"
    VERBATIM)
