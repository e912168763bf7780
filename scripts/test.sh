#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Builds and tests the module on x86-64 and on 32-bit ARM under qemu-arm, or on the presets
# given as arguments (dev, armhf, asan, tsan).
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh
ispctl_require_packages $ISPCTL_BUILD_PACKAGES $ISPCTL_ARMHF_PACKAGES
ispctl_armhf_yaml_cpp "$(pwd)"

presets="${*:-dev armhf}"
for preset in $presets; do
    echo "==== $preset ===="
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
