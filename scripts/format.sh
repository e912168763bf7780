#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Formats every tracked C and C++ source as the format test checks it (clang-format with the
# project's .clang-format), leaving out what that check leaves out (tests/format/check_format.cmake
# says why). The module's log lines carry their source line, so a run that moves module lines
# changes the committed story: the story test then names the file to copy over it.
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh
ispctl_require_packages clang-format
git ls-files -- '*.c' '*.h' '*.cpp' |
    grep -vx -e colour/ltm_curves.cpp -e tests/format/unformatted.cpp |
    xargs clang-format -i --style=file
