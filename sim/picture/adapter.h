// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// From the simulator's state to the picture model's snapshot: the records the module set through
// the SDK, the scene and the host's night and IR-cut state.
#pragma once

#include "sim/picture/snapshot.h"
#include "sim/sim.h"

namespace sim::picture {

// The snapshot of a copy of the simulator's state, for a capture of the given size.
IspSnapshot snapshot_from(const sim::State &state, unsigned capture_width, unsigned capture_height);

// The snapshot of the simulator now, its capture size the one the host configured (SysInfo's
// video width and height, from which the module chooses its format; 1920 x 1080 without them).
IspSnapshot current_snapshot();

}  // namespace sim::picture
