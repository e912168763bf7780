#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Installs the build (with the simulator) into a prefix whose path holds blanks and builds the
# sample host through pkg-config from it, then runs the host against the installed module.
# Usage: pkg_config_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -eu
source_dir=$1
build_dir=$2
stage="$3/stage with blanks"
rm -rf "$stage"
cmake --install "$build_dir" --prefix "$stage" >/dev/null
cmake --install "$build_dir" --prefix "$stage" --component simulator >/dev/null
pc_dir=$(dirname "$(find "$stage" -name ispctl.pc)")
"$source_dir/examples/sample-host/build-with-pkg-config.sh" "$pc_dir" "$stage/sample_host"
"$stage/sample_host" "$(PKG_CONFIG_LIBDIR="$pc_dir" pkg-config --variable=module ispctl | xargs printf '%s\n')" \
    >"$stage/session.log"
cat "$stage/session.log"
rm -rf "$stage"
