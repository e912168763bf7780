// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The time axis of the charts.
#include "tools/ispctl-sim/outputs/time_ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ispctl::vcam {

double tick_step(double seconds, int most) {
    // The floor keeps the logarithm finite for a zero-length chart; most must be positive.
    const double raw = std::max(seconds, 1e-9) / most;
    const double unit = raw >= 3600 ? 3600 : raw >= 60 ? 60 : 1;
    const double span = seconds / unit;
    // The power of ten at or below the raw step, in units: 600 s with most 8 is 1.25 minutes, so
    // 1; that gives 10 ticks, too many, and 2 gives 5, so 120 is returned.
    const double step = std::pow(10, std::floor(std::log10(raw / unit)));
    for (const double m : {1.0, 2.0, 5.0})
        if (span / (step * m) <= most) return step * m * unit;
    return step * 10 * unit;
}

std::string tick_label(double t, double seconds) {
    char text[32];
    // Rounded before it is split, so that 119.6 carries into 2:00 and not 1:60.
    const long whole = std::lround(t);
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 3600, (whole / 60) % 60);
    else if (seconds >= 60)
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%g", t);
    return text;
}

const char *tick_unit(double seconds) {
    return seconds >= 3600 ? "h:mm" : seconds >= 60 ? "m:ss" : "s";
}

}  // namespace ispctl::vcam
