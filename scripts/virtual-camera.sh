#!/bin/sh
# Builds and runs the virtual camera: the module loaded and driven as the camera application
# drives it, against the simulated platform. Arguments go to ispctl-sim (try --help).
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh
ispctl_require_packages $ISPCTL_BUILD_PACKAGES

cmake --preset dev >/dev/null
cmake --build --preset dev --target ispctl-sim ispctl >/dev/null
exec build/dev/tools/ispctl-sim/ispctl-sim "$@"
