// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The time axis of the charts: ticks of 1, 2 or 5 times a power of ten, labelled as a clock.
#pragma once

#include <string>

namespace ispctl::vcam {

// The tick step for a chart of `seconds`: the smallest step of 1, 2 or 5 times a power of ten
// seconds, minutes (once a step is a minute or more) or hours (once it is an hour) giving at most
// `most` ticks.
double tick_step(double seconds, int most);
// A tick's label on a chart of `seconds`: seconds for one shorter than a minute ("45"), m:ss from a
// minute on ("1:30"), h:mm from an hour on ("1:05").
std::string tick_label(double t, double seconds);
// The axis's unit, as tick_label writes it: "s", "m:ss" or "h:mm".
const char *tick_unit(double seconds);

}  // namespace ispctl::vcam
