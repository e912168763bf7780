#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Instruction counts of the module's hot paths under callgrind, which are repeatable where times
# are not: runs bench/hot_paths (one callgrind dump per path) and prints, per call, the
# instructions executed in libispctl.so itself and those of the whole call, simulator included.
# Usage: scripts/callgrind.sh [build directory, default build/bench]
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/bench}"
program="$build/bench/ispctl_hot_paths"
out="$build/bench/callgrind"
rm -rf "$out"
mkdir -p "$out"
# Two runs: the first counts every thread, for the run loop's steps (its dump is the first); the
# second keeps a profile per thread, so that the operations' dumps count the calling thread alone
# while the module's threads run beside it.
valgrind --tool=callgrind --callgrind-out-file="$out/all.out" "$program" \
    >"$out/valgrind.log" 2>&1 || { tail -n 20 "$out/valgrind.log"; exit 1; }
valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$out/main.out" "$program" \
    >>"$out/valgrind.log" 2>&1 || { tail -n 20 "$out/valgrind.log"; exit 1; }
dumps="$out/all.out.1 $(ls "$out"/main.out.*-01 | grep -v '/main\.out\.1-01$' | sort -t. -k3 -n)"

echo "| hot path | module instructions per call | all instructions per call (simulator included) |"
echo "|---|---|---|"
for dump in $dumps; do
    trigger=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
    [ -n "$trigger" ] || continue
    path="${trigger%/*}"
    calls="${trigger##*/}"
    total=$(sed -n 's/^summary: //p' "$dump")
    module=$(callgrind_annotate --inclusive=no --threshold=100 "$dump" 2>/dev/null |
        awk '/libispctl\.so\]$/ { gsub(",", "", $1); sum += $1 } END { print sum + 0 }')
    awk -v p="$path" -v c="$calls" -v m="$module" -v t="$total" \
        'BEGIN { if (c > 0) printf "| %s | %.0f | %.0f |\n", p, m / c, t / c }'
done
