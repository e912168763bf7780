#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Makes a release in one command, from a clean checkout of the commit to release:
#
#   scripts/release.sh VERSION        e.g. scripts/release.sh 0.2.1
#
# Refuses unless the work tree is clean, VERSION is above the version in CMakeLists.txt and
# CHANGELOG.md lists changes under "## Unreleased". Then: that section becomes
# "## VERSION - TODAY" under a new, empty "## Unreleased"; CMakeLists.txt says VERSION; the ABI
# baselines of both ABIs are renewed for it (scripts/abi-baseline.sh, which refuses a version not
# bumped as far as an interface change requires: a break bumps the minor number before 1.0, an
# addition the patch number); the README's tests and the packages of both ABIs with all their
# checks run (scripts/test.sh, scripts/sample-host.sh); the release commit is made and tagged
# vVERSION (an annotated tag, local: push it with the commit). Keep build/debian/ (the .dsc, the
# tarball, the packages with their debug packages, .buildinfo and .changes): a field crash is
# symbolised only with the debug package of the build that shipped.
set -eu
cd "$(dirname "$0")/.."
if [ $# -ne 1 ] || ! echo "$1" | grep -Eq '^[0-9]+\.[0-9]+\.[0-9]+$'; then
    echo "usage: scripts/release.sh MAJOR.MINOR.PATCH" >&2
    exit 2
fi
version=$1
if [ -n "$(git status --porcelain)" ]; then
    echo "the work tree has changes: release from a clean checkout" >&2
    exit 1
fi
current=$(sed -n 's/^project(ispctl VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
if [ "$(printf '%s\n%s\n' "$current" "$version" | sort -V | tail -n 1)" != "$version" ] ||
    [ "$current" = "$version" ]; then
    echo "$version is not above the current version $current" >&2
    exit 1
fi
if git rev-parse -q --verify "refs/tags/v$version" >/dev/null; then
    echo "the tag v$version exists already" >&2
    exit 1
fi
# The Unreleased section's lines up to the next section, which must list at least one change.
if ! awk '/^## Unreleased$/ { on = 1; next } /^## / { on = 0 } on && /^- / { found = 1 } END { exit !found }' CHANGELOG.md; then
    echo "CHANGELOG.md lists no change under ## Unreleased" >&2
    exit 1
fi

today=$(date -u +%Y-%m-%d)
sed -i "s/^## Unreleased\$/## Unreleased\n\n## $version - $today/" CHANGELOG.md
sed -i "s/^project(ispctl VERSION $current /project(ispctl VERSION $version /" CMakeLists.txt
scripts/abi-baseline.sh
git add CHANGELOG.md CMakeLists.txt abi
git commit -q -m "Release $version"
# The release commit's own build: its version is $version, with no suffix.
scripts/test.sh
scripts/sample-host.sh
git tag -a "v$version" -m "ispctl $version"
echo "released $version: commit $(git rev-parse --short=12 HEAD), tag v$version (push both);"
echo "keep build/debian/ispctl_$version.dsc, build/debian/ispctl_$version.tar.xz and build/debian/*/"
