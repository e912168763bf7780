#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Builds the sample host with one compiler line, through pkg-config, as a Makefile-based firmware
# build would: build-with-pkg-config.sh PREFIX OUTPUT [CC]
# PREFIX is the installed package (with the simulator component); CC defaults to cc.
set -eu
prefix=$1
output=$2
cc=${3:-cc}
here=$(dirname "$0")
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_LIBDIR
# -rdynamic: the module finds the host services by name in the executable. --no-as-needed: the
# SDK library is there for the module alone, the executable calls nothing in it.
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror $(pkg-config --cflags ispctl) \
    "$here/main.c" "$here/host_services.c" -o "$output" \
    -rdynamic -L"$prefix/lib" -Wl,-rpath,"$prefix/lib" -Wl,--no-as-needed -lispsim -Wl,--as-needed -ldl
echo "built $output with ispctl $(pkg-config --modversion ispctl) from $(pkg-config --variable=prefix ispctl)"
