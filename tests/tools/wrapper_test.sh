#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# scripts/virtual-camera.sh from another folder: relative scenario and report paths mean what the
# caller typed, --arch is taken wherever it stands, a bad --arch is a usage error (status 2),
# --record FILE runs the recording build into the caller's FILE, and the setup's output never
# reaches standard output.
# Usage: wrapper_test.sh REPOSITORY ARCH FAKE_MODULE
set -eu
root=$1
arch=$2
fake=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'timeline:\n  - at: 0.2\n    note: from a relative path\n' >rel.yaml

fail() {
    echo "FAILED: $1"
    [ -f run.txt ] && cat run.txt
    exit 1
}

sh "$root/scripts/virtual-camera.sh" --arch "$arch" --module "$fake" --speed 20 --report out.svg rel.yaml \
    >run.txt 2>&1 || fail "the run did not succeed"
grep -q "note    from a relative path" run.txt || fail "the relative scenario was not played"
head -c 4 out.svg | grep -q "<svg" || fail "the relative report is not in the caller's folder"
[ ! -e "$root/out.svg" ] || fail "the report went to the repository"

sh "$root/scripts/virtual-camera.sh" rel.yaml --check "--arch=$arch" >run.txt 2>&1 ||
    fail "--arch after the other arguments was not taken"
grep -qx "rel.yaml: 1 event, 0 expectations, 2.2 s" run.txt || fail "--check of the relative scenario"

sh "$root/scripts/virtual-camera.sh" rel.yaml --speed max "--arch=$arch" --record rel.rec >run.txt 2>&1 ||
    fail "the recorded run did not succeed"
head -c 7 rel.rec | grep -q "ISPCREC" || fail "--record wrote no recording into the caller's folder"
grep -q "recording into rel.rec" run.txt || fail "--record did not say where it records"
status=0
sh "$root/scripts/virtual-camera.sh" --record >run.txt 2>&1 || status=$?
[ "$status" = 2 ] || fail "--record without a file exited $status, not 2"

status=0
sh "$root/scripts/virtual-camera.sh" --arch sparc --check >run.txt 2>&1 || status=$?
[ "$status" = 2 ] || fail "a bad --arch exited $status, not 2"
grep -qx "virtual-camera.sh: --arch sparc: not x86-64 or armhf" run.txt || fail "the bad --arch message"
# Setup output goes to standard error, never into the story: with every package taken for
# missing (stubs for dpkg-query, apt-get and id), standard output holds the tool's line alone.
mkdir stubs
printf '#!/bin/sh\nexit 1\n' >stubs/dpkg-query
printf '#!/bin/sh\necho "apt-get $*"\n' >stubs/apt-get
printf '#!/bin/sh\necho 0\n' >stubs/id
chmod +x stubs/dpkg-query stubs/apt-get stubs/id
PATH="$work/stubs:$PATH" sh "$root/scripts/virtual-camera.sh" --arch "$arch" --version >out.txt 2>err.txt ||
    fail "--version with the setup stubbed"
grep -q "^Installing:" err.txt || fail "the setup said nothing on standard error"
[ "$(wc -l <out.txt)" = 1 ] && grep -q "^ispctl-sim " out.txt || fail "setup output on standard output: $(cat out.txt)"
echo "1 passed, 0 failed"
