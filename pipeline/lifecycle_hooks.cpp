// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// What the module does when it comes up and when it has gone down, beyond its own work: nothing.
// Kept in an object file of its own so that the recording build can link its own in its place.
#include "pipeline/lifecycle.h"

namespace ispctl {

void lifecycle_coming_up() {}
void lifecycle_gone_down() {}

}  // namespace ispctl
