#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, AddressSanitizer and UBSan) and runs
# each for a bounded time from its committed seed corpus in fuzz/corpus/<target>/, with the
# dictionary fuzz/<target>.dict when there is one.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
# The targets run side by side, as many at a time as there are processors (ISPCTL_JOBS, default
# all). A crash, a sanitizer report, a hang or a leak fails the run; the input is left in
# build/fuzz/.
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh
ispctl_require_packages $ISPCTL_BUILD_PACKAGES $ISPCTL_PROOF_PACKAGES

seconds="${1:-60}"
cpus=${ISPCTL_JOBS:-$(nproc)}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$cpus"

# One target for the time given: new inputs go to its work corpus; the committed seeds are only
# read. Its log is build/fuzz/<target>.log.
fuzz_one() {
    target=$1
    name=$(basename "$target" _fuzzer)
    seeds="fuzz/corpus/$name"
    work="build/fuzz/corpus/$name"
    mkdir -p "$work" "$seeds"
    # A target's dictionary of words of its input format, if it has one.
    dict=""
    [ -f "fuzz/$name.dict" ] && dict="-dict=fuzz/$name.dict"
    "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
        -print_final_stats=1 $dict -artifact_prefix="build/fuzz/$name-" "$work" "$seeds" \
        >"build/fuzz/$name.log" 2>&1
}

# The targets run side by side, as many at a time as there are processors, each on one.
status=0
set -- build/fuzz/fuzz/*_fuzzer
while [ $# -gt 0 ]; do
    batch=""
    pids=""
    while [ $# -gt 0 ] && [ "$(echo $batch | wc -w)" -lt "$cpus" ]; do
        echo "==== fuzz $(basename "$1" _fuzzer) for ${seconds} s ===="
        fuzz_one "$1" &
        batch="$batch $1"
        pids="$pids $!"
        shift
    done
    for target in $batch; do
        pid=${pids# }
        pid=${pid%% *}
        pids=${pids# }
        pids=${pids#"$pid"}
        name=$(basename "$target" _fuzzer)
        if wait "$pid"; then
            echo "==== fuzz $name ===="
            grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "build/fuzz/$name.log" || true
        else
            tail -n 60 "build/fuzz/$name.log"
            echo "fuzz $name FAILED: see build/fuzz/$name.log and build/fuzz/$name-*"
            status=1
        fi
    done
done
exit $status
