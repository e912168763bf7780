#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Builds the sample host with one compiler line, through pkg-config, as a Makefile-based firmware
# build would: build-with-pkg-config.sh PKGCONFIG_DIR OUTPUT [CC]
# PKGCONFIG_DIR holds ispctl.pc and ispctl-sim.pc (ROOT/usr/lib/TRIPLE/pkgconfig of the unpacked
# packages); CC defaults to cc.
set -eu
pc_dir=$1
output=$2
cc=${3:-cc}
here=$(dirname "$0")
PKG_CONFIG_LIBDIR="$pc_dir"
export PKG_CONFIG_LIBDIR
# ispctl: compile flags only, the module is loaded with dlopen. ispctl-sim: the simulator, linked.
# -rdynamic: the module finds the host services by name in the executable. --no-as-needed: the
# SDK library is there for the module alone (here the harness calls the simulator too).
sim_libdir=$(pkg-config --variable=libdir ispctl-sim)
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror $(pkg-config --cflags ispctl ispctl-sim) \
    "$here/main.c" "$here/host_services.c" "$here/sim_harness.c" -o "$output" \
    -rdynamic -Wl,-rpath,"$sim_libdir" -Wl,--no-as-needed $(pkg-config --libs ispctl-sim) \
    -Wl,--as-needed -ldl
echo "built $output with ispctl $(pkg-config --modversion ispctl); module $(pkg-config --variable=module ispctl)"
