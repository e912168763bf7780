#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# The release as a camera team takes it, on both ABIs: builds and checks the Debian packages of
# both ABIs from the source package (scripts/debian-packages.sh: reproducible, lintian, both ABIs
# side by side, hardening, debug symbols, the ABI against the last release's), unpacks libispctl,
# libispctl-dev and libispctl-sim into a root, and builds and runs the sample C host
# (examples/sample-host) against it: through find_package with CMAKE_PREFIX_PATH (for armhf with
# the installed toolchain file, and once more with CMAKE_FIND_ROOT_PATH), and through pkg-config in
# one compiler line. Then shows what a host linked without -rdynamic gets. armhf runs under
# qemu-arm. Builds with ISPCTL_JOBS processors (default all).
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh
ispctl_require_packages $ISPCTL_BUILD_PACKAGES $ISPCTL_ARMHF_PACKAGES $ISPCTL_RELEASE_PACKAGES
top=$(pwd)
sysroot=/usr/arm-linux-gnueabihf
scripts/debian-packages.sh
version=$(cmake -P cmake/version.cmake)

for abi in amd64 armhf; do
    echo "==== the sample host against the packages: $abi ===="
    if [ "$abi" = armhf ]; then
        triple=arm-linux-gnueabihf
        cc=arm-linux-gnueabihf-gcc
        run="qemu-arm -L $sysroot"
    else
        triple=x86_64-linux-gnu
        cc=cc
        run=""
    fi
    root=$top/build/sample-$abi/root
    sample=$top/build/sample-$abi
    rm -rf "$sample"
    mkdir -p "$root"
    for package in libispctl libispctl-dev libispctl-sim; do
        dpkg-deb -x "build/debian/$abi/${package}_${version}_${abi}.deb" "$root"
    done
    libdir=$root/usr/lib/$triple

    # find_package(ispctl COMPONENTS sim) in the unpacked root.
    if [ "$abi" = armhf ]; then
        toolchain="-DCMAKE_TOOLCHAIN_FILE=$root/usr/share/ispctl/toolchains/armhf.cmake"
        cmake -S examples/sample-host -B "$sample/find-root-path" -G Ninja "$toolchain" \
            -DCMAKE_FIND_ROOT_PATH="$root" >/dev/null
        cmake --build "$sample/find-root-path" >/dev/null
        echo "built with CMAKE_FIND_ROOT_PATH=$root"
    else
        toolchain=""
    fi
    cmake -S examples/sample-host -B "$sample/build" -G Ninja $toolchain \
        -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
    cmake --build "$sample/build"
    # The host loads the module by name, found through its run path in the root.
    $run "$sample/build/sample_host" > "$sample/session.log"
    tail -n 1 "$sample/session.log"

    # One compiler line through pkg-config; the module by the path pkg-config gives.
    examples/sample-host/build-with-pkg-config.sh "$libdir/pkgconfig" "$sample/sample_host_pkgconfig" "$cc"
    module=$(PKG_CONFIG_LIBDIR="$libdir/pkgconfig" pkg-config --variable=module ispctl)
    $run "$sample/sample_host_pkgconfig" "$module" > "$sample/session-pkgconfig.log"
    tail -n 1 "$sample/session-pkgconfig.log"

    # Without exported services: dlopen names the first missing symbol, the check names all.
    without=$sample/build/sample_host_without_exports
    if $run "$without" "$libdir/libispctl.so" >/dev/null 2>"$sample/without-exports.log"; then
        echo "a host without exported services loaded the module" >&2
        exit 1
    fi
    grep -q "undefined symbol" "$sample/without-exports.log"
    if cmake -DHOST="$without" -P "$libdir/cmake/ispctl/ispctlCheckHost.cmake" 2>"$sample/check.log"; then
        echo "the host check passed a host without exported services" >&2
        exit 1
    fi
    tr -s ' \n' '  ' < "$sample/check.log" | grep -q "does not provide 69 platform names"
    echo "without -rdynamic: $(cat "$sample/without-exports.log"); the check names all 69"
done
