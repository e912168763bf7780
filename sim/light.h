// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulated sensor's one model of light: the mean luma it delivers for a scene brightness, an
// integration time and a total gain. The AE engine steers by it and the picture model exposes its
// frames by it, so that the luma the AE sees and the frame's are one computation.
#pragma once

#include <algorithm>
#include <cstdint>

namespace sim {

// Luma per line of integration at 1x gain for a scene brightness of 1.
inline constexpr double kLumaPerLine = 1.28;

// Mean luma 0..255 the simulated sensor delivers for a scene brightness, an integration time in
// lines and a total gain (64 = 1x).
inline double scene_luma(double brightness, std::uint32_t intt, std::uint32_t total_gain) {
    const double luma = brightness * kLumaPerLine * intt * (total_gain / 64.0);
    return std::clamp(luma, 0.0, 255.0);
}

}  // namespace sim
