# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# The recording build of the module (recorder/): with ISPCTL_RECORDER=ON, and always alongside
# the normal one when the tests are built, so that they cover it.
option(ISPCTL_RECORDER "Build the recording variant of libispctl.so (recorder/libispctl.so)" OFF)
if(ISPCTL_RECORDER OR ISPCTL_BUILD_TESTS)
    add_subdirectory(${PROJECT_SOURCE_DIR}/recorder)
endif()
