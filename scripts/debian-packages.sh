#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# The release as a distribution builds it: the source tarball (scripts/source-tarball.sh), the
# Debian source package made from it (build/debian/ispctl_VERSION.dsc), and from that the binary
# packages of both ABIs with dpkg-buildpackage, amd64 natively and armhf cross-built (-aarmhf), side
# by side, into build/debian/amd64 and build/debian/armhf (with their .buildinfo and .changes).
# Then checks them: each built a second time in another path with another umask and locale gives
# the same bytes; lintian at the pedantic level finds nothing above information (overrides carry
# their reasons); both ABIs install side by side into one dpkg root; the shipped binaries are
# hardened; a crash address symbolises from the debug package; and the shipped module, read with
# its debug package, has the ABI of the baseline of the last release (abi/ARCH). The test suite
# itself runs in the dev and armhf presets (DEB_BUILD_OPTIONS=nocheck here; ISPCTL_DEBIAN_CHECKS=""
# lets the native build run it, from the tarball, without git). Builds with ISPCTL_JOBS processors
# (default all).
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh
ispctl_require_packages $ISPCTL_BUILD_PACKAGES $ISPCTL_ARMHF_PACKAGES $ISPCTL_RELEASE_PACKAGES
top=$(pwd)
jobs=${ISPCTL_JOBS:-$(nproc)}
each=$((jobs / 2))
[ "$each" -ge 1 ] || each=1
checks=${ISPCTL_DEBIAN_CHECKS-nocheck}

tarball=$top/$(scripts/source-tarball.sh)
version=$(basename "$tarball" .tar.xz)
version=${version#ispctl_}
name=ispctl-$version
out=$top/build/debian
rm -rf "$out"
mkdir -p "$out/source"

# The source package: the .dsc and its tarball, as a distribution's builder takes them.
tar -xJf "$tarball" -C "$out/source"
(cd "$out/source" && dpkg-source --build "$name" >"$out/source.log" 2>&1) || {
    cat "$out/source.log"
    exit 1
}
mv "$out/source/ispctl_$version.dsc" "$out/source/ispctl_$version.tar.xz" "$out/"

# build ABI FOLDER UMASK LOCALE: the binary packages of ABI from the source package, in FOLDER.
build() {
    mkdir -p "$2"
    dpkg-source --extract "$out/ispctl_$version.dsc" "$2/$name" >/dev/null
    cross=""
    [ "$1" = armhf ] && cross="-aarmhf -d"
    options="parallel=$each"
    [ -z "$checks" ] || options="$checks $options"
    (cd "$2/$name" && umask "$3" && LC_ALL=$4 DEB_BUILD_OPTIONS="$options" \
        dpkg-buildpackage -us -uc -b $cross) >"$2.log" 2>&1
}
# build_both SUFFIX UMASK LOCALE
build_both() {
    build amd64 "$out/amd64$1" "$2" "$3" &
    amd64=$!
    build armhf "$out/armhf$1" "$2" "$3" &
    armhf=$!
    status=0
    wait "$amd64" || { cat "$out/amd64$1.log"; status=1; }
    wait "$armhf" || { cat "$out/armhf$1.log"; status=1; }
    return $status
}
begin=$(date +%s)
build_both "" 022 C.UTF-8
echo "==== the packages of $version built for amd64 and armhf in $(($(date +%s) - begin)) s ===="
build_both "-again/elsewhere" 077 C
for abi in amd64 armhf; do
    for deb in "$out/$abi"/*.deb; do
        again="$out/$abi-again/elsewhere/$(basename "$deb")"
        if ! cmp -s "$deb" "$again"; then
            echo "$(basename "$deb"): a second build in another path, umask and locale differs" \
                "(compare them with diffoscope)" >&2
            exit 1
        fi
    done
done
echo "a second build of each ABI, elsewhere, umask 077, LC_ALL=C: the same bytes"

# lintian, pedantic: nothing but information (each override in debian/*.lintian-overrides says why).
lintian --pedantic --fail-on error,warning,pedantic --tag-display-limit 0 \
    "$out/ispctl_$version.dsc" "$out"/amd64/*.changes "$out"/armhf/*.changes
echo "lintian --pedantic: no error, warning or pedantic tag in the source and $(ls "$out"/amd64/*.deb "$out"/armhf/*.deb | wc -l) binary packages"

cmake -DFIRST="$out/amd64" -DSECOND="$out/armhf" -DROOT="$out/coinstall" \
    -P tests/package/check_coinstall.cmake

for abi in amd64 armhf; do
    if [ "$abi" = armhf ]; then
        triple=arm-linux-gnueabihf
        tools=$triple-
        gdb=$(command -v gdb-multiarch || true)
    else
        triple=x86_64-linux-gnu
        tools=""
        gdb=$(command -v gdb || true)
    fi
    root=$out/root-$abi
    for deb in "$out/$abi"/*.deb; do dpkg-deb -x "$deb" "$root"; done
    hardening-check --nopie --nocfprotection --quiet "$root/usr/lib/$triple/libispctl.so" \
        "$root/usr/lib/$triple/libispsim.so"
    cmake -DPACKAGES="$out/$abi" -DWORK_DIR="$out/symbolise-$abi" -DVERSION="$version" \
        -DARCH=$abi -DLIBDIR=lib/$triple -DNM=${tools}nm -DREADELF=${tools}readelf \
        -DADDR2LINE=${tools}addr2line -DGDB="$gdb" -P tests/package/check_debug_symbols.cmake
    cmake -DABIDW="$(command -v abidw)" -DABIDIFF="$(command -v abidiff)" \
        -DMODULE="$root/usr/lib/$triple/libispctl.so" -DDEBUG_DIR="$root/usr/lib/debug" \
        -DBASELINE="$top/abi/$abi" -DVERSION="${version%%+*}" -P tests/abi/check_abi.cmake
    echo "$abi: hardened, symbolised from the debug package, the ABI of $(cat abi/$abi/version)"
done
