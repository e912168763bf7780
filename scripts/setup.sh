# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Sourced by the scripts here: makes sure the Debian packages they need are installed.
# As root it installs what is missing; otherwise it prints the one apt-get line to run and stops.

ispctl_require_packages() {
    missing=""
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $package"
        fi
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "Installing:$missing"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
    else
        echo "Missing Debian packages. Install them with:"
        echo "  sudo apt-get install -y$missing"
        exit 1
    fi
}

# What building and testing the module, the simulator and the virtual camera needs (pkg-config:
# the sample host's second build line; abigail-tools: abidw and abidiff for the ABI baseline test;
# clang-format: the format check; libpng-dev: the picture model's PNG files; devscripts:
# hardening-check for the hardening test).
ISPCTL_BUILD_PACKAGES="cmake ninja-build g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libyaml-cpp-dev nlohmann-json3-dev librsvg2-bin libxml2-utils abigail-tools clang-format libpng-dev devscripts"
# What building and checking the Debian packages needs beyond that (scripts/debian-packages.sh,
# scripts/sample-host.sh): the source package's tools, lintian, a gdb for each ABI.
ISPCTL_RELEASE_PACKAGES="lintian debhelper dpkg-dev devscripts xz-utils gdb gdb-multiarch"
# What the 32-bit ARM build and running its tests needs.
ISPCTL_ARMHF_PACKAGES="g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user"
# What the fuzz targets (clang with libFuzzer) and the benchmarks' instruction counts need.
ISPCTL_PROOF_PACKAGES="clang-14 libclang-rt-14-dev valgrind"

# The virtual camera's YAML and PNG libraries for the 32-bit ARM build: the static libraries and
# headers of Debian's libyaml-cpp-dev:armhf, libpng-dev:armhf and zlib1g-dev:armhf, taken out of
# the packages into build/deps/armhf rather than installed. The package cannot be installed beside the native libyaml-cpp-dev, and the armhf C
# library that its shared form pulls in would mix, under qemu-arm, with the cross toolchain's own.
# Needs the armhf architecture in dpkg's list (added here when run as root).
ispctl_armhf_yaml_cpp() {
    deps="$1/build/deps/armhf"
    lib="$deps/usr/lib/arm-linux-gnueabihf"
    [ -f "$lib/libyaml-cpp.a" ] && [ -f "$lib/libpng16.a" ] && [ -f "$lib/libz.a" ] && return 0
    if ! dpkg --print-foreign-architectures | grep -qx armhf; then
        if [ "$(id -u)" != 0 ]; then
            echo "The armhf build needs Debian's armhf package lists. Add them with:"
            echo "  sudo dpkg --add-architecture armhf && sudo apt-get update"
            exit 1
        fi
        echo "Adding the armhf architecture to dpkg's package lists"
        dpkg --add-architecture armhf
        apt-get update -qq
    fi
    download=$(mktemp -d)
    chmod 755 "$download"  # apt's download user writes there
    packages="libyaml-cpp-dev:armhf libpng-dev:armhf zlib1g-dev:armhf"
    # shellcheck disable=SC2086 # the package names are words
    if ! (cd "$download" && apt-get download -qq $packages 2>/dev/null); then
        [ "$(id -u)" = 0 ] && apt-get update -qq
        # shellcheck disable=SC2086
        (cd "$download" && apt-get download -qq $packages)
    fi
    mkdir -p "$deps"
    for deb in "$download"/*_armhf.deb; do dpkg-deb -x "$deb" "$deps"; done
    rm -rf "$download"
    echo "$packages unpacked into $deps"
}
