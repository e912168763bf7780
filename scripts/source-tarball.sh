#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# The source tarball of the commit checked out, as a distribution takes it:
# build/dist/ispctl_VERSION.tar.xz (git archive of HEAD in ispctl-VERSION/), with the two files
# that stand in for the git history: .tarball-version, the build's version (cmake/version.cmake),
# and debian/changelog, CHANGELOG.md in Debian's form (after a release, with an entry of its
# Unreleased section for this version). The files' times are the commit's, so the same commit
# gives the same bytes. Prints the tarball's path.
set -eu
cd "$(dirname "$0")/.."
version=$(cmake -P cmake/version.cmake)
case "$version" in
*+unknown)
    echo "no git history here: the tarball's version cannot be named" >&2
    exit 1
    ;;
esac
release=${version%%+*}
name=ispctl-$version
out=build/dist
mkdir -p "$out"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
git archive --format=tar --prefix="$name/" HEAD | tar -x -C "$stage"
echo "$version" >"$stage/$name/.tarball-version"
set --
if [ "$version" != "$release" ]; then
    set -- "-DUNRELEASED_VERSION=$version" \
        "-DUNRELEASED_DATE=$(TZ=UTC git log -1 --format=%cd --date=format-local:%Y-%m-%d)"
fi
cmake -DCHANGELOG=CHANGELOG.md -DOUT="$stage/$name/debian/changelog" -DSOURCE_PACKAGE=ispctl \
    "-DMAINTAINER=$(sed -n 's/^Maintainer: //p' debian/control)" -DPLAIN=ON "$@" \
    -P cmake/debian_changelog.cmake
epoch=$(git log -1 --format=%ct)
tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner -C "$stage" -cf - "$name" |
    xz -6 >"$out/ispctl_$version.tar.xz"
echo "$out/ispctl_$version.tar.xz"
