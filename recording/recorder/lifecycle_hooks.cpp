// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The recording build's lifecycle seam, in place of the module's empty one: the recorder's writer
// starts with every Init that brings the module up and stops, flushing the file, with every Exit.
// Both run under the module's lifecycle lock, so they come in the order the lifecycle calls do.
#include "pipeline/lifecycle.h"
#include "recording/recorder/recorder.h"

namespace ispctl {

void lifecycle_coming_up() { recording::before_init(); }
void lifecycle_gone_down() { recording::after_exit(); }

}  // namespace ispctl
