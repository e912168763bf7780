#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Renews the committed ABI baselines (abi/amd64, abi/armhf) from the dev and armhf builds, after
# an intended change of the interface. It refuses unless the version in CMakeLists.txt has been
# bumped as far as the change requires (see the version policy in docs/integration.md): renew the
# baselines in the commit that bumps the version and says what changed in CHANGELOG.md.
set -eu
cd "$(dirname "$0")/.."
for preset in dev armhf; do
    echo "==== $preset ===="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target abi-baseline-update
done
git status --short abi
