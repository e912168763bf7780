// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// What the settings watcher does between leaving its loop and returning: nothing. Kept in an
// object file of its own so that a test suite can link its own in its place and hold an ending
// watcher there.
#include "pipeline/watcher.h"

namespace ispctl {

void watcher_loop_left() {}

}  // namespace ispctl
