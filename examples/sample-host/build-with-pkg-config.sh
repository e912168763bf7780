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
# pkg-config writes a blank inside a path as "\ ", as a shell word would have it: xargs takes
# the flags apart the same way (and runs nothing in them), one flag a line, and each becomes one
# argument, so that a prefix with blanks in it works.
# ispctl: compile flags only, the module is loaded with dlopen. ispctl-sim: the simulator, linked.
# -rdynamic: the module finds the host services by name in the executable. --no-as-needed: the
# SDK library is there for the module alone (here the harness calls the simulator too).
flags=$(pkg-config --cflags ispctl ispctl-sim | xargs printf '%s\n')
libs=$(pkg-config --libs ispctl-sim | xargs printf '%s\n')
sim_libdir=$(pkg-config --variable=libdir ispctl-sim | xargs printf '%s\n')
set --
while IFS= read -r flag; do
    if [ -n "$flag" ]; then set -- "$@" "$flag"; fi
done <<EOF
$flags
-rdynamic
-Wl,-rpath,$sim_libdir
-Wl,--no-as-needed
$libs
-Wl,--as-needed
EOF
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror \
    "$here/main.c" "$here/host_services.c" "$here/sim_harness.c" -o "$output" "$@" -ldl
echo "built $output with ispctl $(pkg-config --modversion ispctl); module $(pkg-config --variable=module ispctl | xargs printf '%s\n')"
