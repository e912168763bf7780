#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Builds and tests the module on x86-64 and on 32-bit ARM under qemu-arm, or on the presets
# given as arguments (dev, armhf, asan, tsan). The presets build and test side by side, each with
# an equal share of the processors (ISPCTL_JOBS of them, default all); each preset's output goes to
# build/logs/<preset>.log, shown whole for a preset that fails.
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh
ispctl_require_packages $ISPCTL_BUILD_PACKAGES $ISPCTL_ARMHF_PACKAGES
ispctl_offer_packages $ISPCTL_BROWSER_PACKAGES
ispctl_armhf_yaml_cpp "$(pwd)"

presets="${*:-dev armhf}"
count=$(echo $presets | wc -w)
cpus=${ISPCTL_JOBS:-$(nproc)}
share=$(( cpus / count ))
[ "$share" -ge 1 ] || share=1
# Tests mostly wait for the module's threads: at least the presets' four at a time.
tests=$share
[ "$tests" -ge 4 ] || tests=4
mkdir -p build/logs

# One preset: configure, build and test, with the seconds each took.
run_preset() {
    begin=$(date +%s)
    cmake --preset "$1" || return 1
    cmake --build --preset "$1" -j "$share" || return 1
    built=$(date +%s)
    ctest --preset "$1" -j "$tests" || return 1
    echo "==== $1: built in $((built - begin)) s, tested in $(($(date +%s) - built)) s ===="
}

pids=""
for preset in $presets; do
    echo "==== $preset: building with $share jobs, testing $tests at a time (build/logs/$preset.log) ===="
    run_preset "$preset" >"build/logs/$preset.log" 2>&1 &
    pids="$pids $!"
done

status=0
set -- $pids
for preset in $presets; do
    pid=$1
    shift
    if wait "$pid"; then
        tail -n 1 "build/logs/$preset.log"
        grep -E "^[0-9]+% tests passed" "build/logs/$preset.log" || true
    else
        cat "build/logs/$preset.log"
        echo "==== $preset FAILED: its whole output above, and in build/logs/$preset.log ===="
        status=1
    fi
done
exit $status
