// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The charts of a batch's runs overlaid, as SVG: the sensor temperature, the light level the
// adaptive worker computes, the total gain and the parameter set in force, one colour per run and
// a legend naming each run's point.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ispctl::vcam::sweep {

struct OverlaySample {
    double t = 0;  // scenario seconds
    double sensor_temperature = 0, light_level = 0, total_gain = 0;
    int set_kind = 0;
};

struct OverlayRun {
    std::string label;
    std::vector<OverlaySample> samples;
};

// A run's samples from its metadata file (--metadata): its step lines; none when it has none.
OverlayRun read_overlay_run(const std::string &metadata_path, const std::string &label);

void write_overlay_svg(std::ostream &out, const std::vector<OverlayRun> &runs);

}  // namespace ispctl::vcam::sweep
