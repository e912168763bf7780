#!/bin/sh
# Runs the benchmarks and prints their summary: run-loop period and CPU time, register-read wait,
# heap allocations, the latency of each operation, instruction counts of the hot paths and the
# size of the stripped armhf library. Each figure is a ratio against a baseline measured in the
# same run, or a count. Usage: scripts/bench.sh [seconds per timed run, default 10]
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh
ispctl_require_packages $ISPCTL_BUILD_PACKAGES $ISPCTL_ARMHF_PACKAGES $ISPCTL_PROOF_PACKAGES

seconds="${1:-10}"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
out=build/bench/bench

echo "## Benchmarks (Google Benchmark, ${seconds} s per timed run; results in $out/results.json)"
ISPCTL_BENCH_SECONDS="$seconds" "$out/ispctl_bench" --benchmark_out="$out/results.json" \
    --benchmark_out_format=json >"$out/console.txt" 2>&1 || { cat "$out/console.txt"; exit 1; }
sed -n '/^## Summary/,$p' "$out/console.txt" | tail -n +2

echo
echo "## Instruction counts of the hot paths (callgrind)"
echo
scripts/callgrind.sh build/bench

echo
"$out/ispctl_recorder_bench" "$seconds" 3

echo
echo "## The stripped armhf library"
echo
cmake --preset armhf >/dev/null
cmake --build --preset armhf --target ispctl >/dev/null
arm-linux-gnueabihf-strip -o "$out/libispctl-armhf.so" build/armhf/libispctl.so
echo "| section | bytes |"
echo "|---|---|"
arm-linux-gnueabihf-size "$out/libispctl-armhf.so" |
    awk 'NR == 2 { printf "| text | %s |\n| data | %s |\n| bss | %s |\n", $1, $2, $3 }'
echo "| file | $(wc -c <"$out/libispctl-armhf.so") |"
