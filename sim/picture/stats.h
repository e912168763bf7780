// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// What a frame shows, measured on its bytes: the statistics a tuning engineer reads off a
// picture. The test targets are found through the mark's orientation, not through the state the
// frame was made from.
#pragma once

#include <optional>

#include "sim/picture/render.h"
#include "sim/picture/scene.h"

namespace sim::picture {

struct FrameStats {
    double mean_luma = 0;  // 0..255, luma weights 77, 150, 29 of 256
    double clipped = 0;    // fraction of pixels with a channel at 255
    double chroma = 0;     // mean over the frame of the largest less the smallest channel
    // Only for a scene with test targets:
    bool targets = false;
    bool mirrored = false, flipped = false;    // where the mark was found
    double grey[Scene::kGreyPatches][3] = {};  // R, G, B means of the chart's greys
    double noise = 0;        // standard deviation of luma on the chart's middle grey
    double ramp_spread = 0;  // luma of the ramp's last step less its first's
};

FrameStats measure(const Frame &frame, const Scene &scene);

}  // namespace sim::picture
