// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The timeline chart of a virtual-camera run, as SVG.
#pragma once

#include <ostream>

#include <vector>

#include "base/record.h"
#include "tools/ispctl-sim/outputs/frames.h"
#include "tools/ispctl-sim/scenario/scenario.h"

namespace ispctl::vcam {

// Writes the timeline chart of a run; under its time axis, a filmstrip of the frames that have
// thumbnails (as many as fit, in time order), when any have.
void write_report_svg(std::ostream &out, const Scenario &scenario, const base::Run &run,
                      const std::vector<FrameRecord> &frames = {});

}  // namespace ispctl::vcam
