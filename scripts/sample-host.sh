#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Installs the dev and armhf builds (as scripts/test.sh leaves them) into staging prefixes, with
# the simulator beside the module, and builds and runs the sample C host (examples/sample-host)
# against each installed package: through find_package, and through pkg-config in one compiler
# line. Then shows what a host linked without -rdynamic gets. armhf runs under qemu-arm.
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh
ispctl_require_packages $ISPCTL_BUILD_PACKAGES $ISPCTL_ARMHF_PACKAGES
root=$(pwd)
sysroot=/usr/arm-linux-gnueabihf

for abi in dev armhf; do
    echo "==== sample host: $abi ===="
    stage=$root/build/stage-$abi
    sample=$root/build/sample-$abi
    rm -rf "$stage" "$sample"
    cmake --install "build/$abi" --prefix "$stage" >/dev/null
    cmake --install "build/$abi" --prefix "$stage" --component simulator >/dev/null
    if [ "$abi" = armhf ]; then
        cmake -S examples/sample-host -B "$sample" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/armhf.cmake" \
            -Dispctl_DIR="$stage/lib/cmake/ispctl" >/dev/null
        cc=arm-linux-gnueabihf-gcc
        run="qemu-arm -L $sysroot"
    else
        cmake -S examples/sample-host -B "$sample" -G Ninja -DCMAKE_PREFIX_PATH="$stage" >/dev/null
        cc=cc
        run=""
    fi
    cmake --build "$sample"
    # The host loads the module by name, found through its run path in the staging prefix.
    $run "$sample/sample_host" > "$sample/session.log"
    tail -n 1 "$sample/session.log"
    examples/sample-host/build-with-pkg-config.sh "$stage" "$sample/sample_host_pkgconfig" "$cc"
    $run "$sample/sample_host_pkgconfig" "$stage/lib/libispctl.so" > "$sample/session-pkgconfig.log"
    tail -n 1 "$sample/session-pkgconfig.log"

    # Without exported services: dlopen names the first missing symbol, the check names all.
    if $run "$sample/sample_host_without_exports" "$stage/lib/libispctl.so" >/dev/null 2>"$sample/without-exports.log"; then
        echo "a host without exported services loaded the module" >&2
        exit 1
    fi
    grep -q "undefined symbol" "$sample/without-exports.log"
    if cmake -DHOST="$sample/sample_host_without_exports" \
            -P "$stage/lib/cmake/ispctl/ispctlCheckHost.cmake" 2>"$sample/check.log"; then
        echo "the host check passed a host without exported services" >&2
        exit 1
    fi
    tr -s ' \n' '  ' < "$sample/check.log" | grep -q "does not provide 69 platform names"
    echo "without -rdynamic: $(cat "$sample/without-exports.log"); the check names all 69"
done
