#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Builds and runs the virtual camera: the module loaded and driven as the camera application
# drives it, against the simulated platform. Arguments go to ispctl-sim (try --help), except
# --arch armhf (or --arch=armhf), which builds the 32-bit ARM module, simulator and tool and runs
# them under qemu-arm, and --record FILE (or --record=FILE), which builds the recording build of
# the module and ispctl-rec as well and runs the recording build (unless --module names another
# module) with its recording into FILE. With --serve, the console's page is opened in the
# desktop's browser. The caller's working directory is left alone: relative paths mean what they
# say.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/setup.sh"

# Takes --arch and --record out of the arguments, wherever they stand; the rest go to ispctl-sim
# in order.
arch=x86-64
record=""
module_given=no
remaining=$#
while [ "$remaining" -gt 0 ]; do
    argument=$1
    shift
    remaining=$((remaining - 1))
    case "$argument" in
    --arch)
        if [ "$remaining" -eq 0 ]; then
            echo "virtual-camera.sh: --arch needs a value: x86-64 or armhf" >&2
            exit 2
        fi
        arch=$1
        shift
        remaining=$((remaining - 1))
        ;;
    --arch=*) arch=${argument#--arch=} ;;
    --record)
        if [ "$remaining" -eq 0 ] || [ -z "$1" ]; then
            echo "virtual-camera.sh: --record needs a file to record into" >&2
            exit 2
        fi
        record=$1
        shift
        remaining=$((remaining - 1))
        ;;
    --record=*)
        record=${argument#--record=}
        if [ -z "$record" ]; then
            echo "virtual-camera.sh: --record needs a file to record into" >&2
            exit 2
        fi
        ;;
    --module | --module=*)
        module_given=yes
        set -- "$@" "$argument"
        ;;
    *) set -- "$@" "$argument" ;;
    esac
done

# What the setup and the build say goes to standard error: standard output is the story's (or
# the chart's, with --report -).
case "$arch" in
x86-64)
    ispctl_require_packages $ISPCTL_BUILD_PACKAGES >&2
    preset=dev
    ;;
armhf)
    ispctl_require_packages $ISPCTL_BUILD_PACKAGES $ISPCTL_ARMHF_PACKAGES >&2
    ispctl_armhf_yaml_cpp "$root" >&2
    preset=armhf
    ;;
*)
    echo "virtual-camera.sh: --arch $arch: not x86-64 or armhf" >&2
    exit 2
    ;;
esac

targets="ispctl-sim ispctl"
[ -n "$record" ] && targets="$targets ispctl_recording ispctl-rec"
(cd "$root" && cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" --target $targets >/dev/null)
tool="$root/build/$preset/tools/ispctl-sim/ispctl-sim"
if [ -n "$record" ]; then
    [ "$module_given" = yes ] || set -- --module "$root/build/$preset/recording/recorder/libispctl.so" "$@"
    ISPCTL_RECORD=$record
    export ISPCTL_RECORD
    echo "virtual-camera.sh: recording into $record (summary: $root/build/$preset/tools/ispctl-rec/ispctl-rec $record)" >&2
fi
if [ "$preset" = armhf ]; then
    exec qemu-arm -L /usr/arm-linux-gnueabihf "$tool" "$@"
fi
# With --serve, the console opens in the desktop's browser once it listens (where there is a
# desktop to open it on and a port known beforehand).
serve=""
previous=""
for argument in "$@"; do
    case "$argument" in
    --serve=*) serve=${argument#--serve=} ;;
    --serve) serve=8642 ;;
    *) [ "$previous" = --serve ] && case "$argument" in [0-9]* | *:[0-9]*) serve=$argument ;; esac ;;
    esac
    previous=$argument
done
if [ -n "$serve" ] && command -v xdg-open >/dev/null 2>&1 &&
    { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    case "$serve" in *:*) url="http://$serve/" ;; *) url="http://127.0.0.1:$serve/" ;; esac
    case "$url" in
    *:0/) ;;  # any free port: the tool prints the one it took
    *) (sleep 1 && xdg-open "$url" >/dev/null 2>&1) & ;;
    esac
fi
exec "$tool" "$@"
