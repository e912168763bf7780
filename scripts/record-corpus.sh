#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Records the replay corpus (tests/recordings/) again, for when the module's calls change on
# purpose: builds the dev and armhf presets' recording build, virtual camera and sample host, and
# records on each ABI the sessions listed below, each then replayed once against the build that
# made it. The recordings in real time differ from run to run; commit them with the change.
# Usage: scripts/record-corpus.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/setup.sh"
ispctl_require_packages $ISPCTL_BUILD_PACKAGES $ISPCTL_ARMHF_PACKAGES
ispctl_armhf_yaml_cpp "$root"

corpus=$root/tests/recordings
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# record ABI NAME COMMAND...: COMMAND run with the recording build's file set, into NAME.ABI.rec.
# A shortened scenario may leave expectations unmet (status 4): the recording is what counts.
record() {
    abi=$1 name=$2
    shift 2
    file=$corpus/$name.$abi.rec
    status=0
    ISPCTL_RECORD=$file "$@" >"$scratch/$name.$abi.txt" 2>&1 || status=$?
    if [ "$status" != 0 ] && [ "$status" != 4 ]; then
        cat "$scratch/$name.$abi.txt" >&2
        echo "record-corpus.sh: $name on $abi ended with status $status" >&2
        exit 1
    fi
    $run "$build/tools/ispctl-sim/ispctl-sim" --replay "$file" --module "$build/libispctl.so" \
        --hex-log "$scratch/replay.log" >"$scratch/$name.$abi.replay" 2>&1 || {
        cat "$scratch/$name.$abi.replay" >&2
        echo "record-corpus.sh: $file does not replay against the build that made it" >&2
        exit 1
    }
    echo "$file: $(wc -c <"$file") bytes"
}

rm -f "$corpus"/*.rec
for abi in x86-64 armhf; do
    if [ "$abi" = armhf ]; then preset=armhf run="qemu-arm -L /usr/arm-linux-gnueabihf"; else preset=dev run=""; fi
    build=$root/build/$preset
    (cd "$root" && cmake --preset "$preset" >/dev/null &&
        cmake --build --preset "$preset" --target ispctl ispctl_recording ispctl-sim corpus_sample_host >/dev/null)
    sim="$run $build/tools/ispctl-sim/ispctl-sim --module $build/recording/recorder/libispctl.so --hex-log $scratch/hex.log"
    host="$run $build/tests/recordings/corpus_sample_host $build/recording/recorder/libispctl.so"
    scenarios=$root/scenarios
    acceptance=$scenarios/acceptance
    # The built-in scenario whole, in virtual time: bring-up, every kind of user change, the
    # temperature's rise and fall, dusk and night (a low-light load failing twice), a resolution
    # change, a burst of failed steps with its reset, dawn.
    record "$abi" default-virtual $sim --speed max
    # In real time: at speed 1 on x86-64 (the camera's own time), at speed 10 on armhf.
    if [ "$abi" = x86-64 ]; then
        record "$abi" default-realtime $sim --realtime --speed 1 --duration 3
    else
        record "$abi" default-realtime10 $sim --realtime --speed 10 --duration 5
    fi
    # The acceptance scenarios that reach every parameter-set switch and the recovery, split
    # between the two ABIs (each replays against the other's module too): on x86-64 dusk and dawn
    # with both low-light kinds, and the recovery with its failed loads; on armhf the
    # temperature's switches up and down, a hot night and a resolution change, and every picture
    # setting changed.
    if [ "$abi" = x86-64 ]; then
        record "$abi" light-virtual $sim "$acceptance/light.yaml" --speed max
        record "$abi" recovery-virtual $sim "$acceptance/recovery.yaml" --speed max
    else
        record "$abi" temperature-virtual $sim "$acceptance/temperature.yaml" --speed max
        record "$abi" picture-virtual $sim "$acceptance/picture.yaml" --speed max
    fi
    # The sample host's session, in real time, its first ISP step failing.
    record "$abi" sample-host $host
done
echo "corpus: $(du -ck "$corpus"/*.rec | tail -n 1 | cut -f1) KiB in $(ls "$corpus"/*.rec | wc -l) recordings"
