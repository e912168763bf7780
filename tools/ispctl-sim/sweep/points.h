// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The points of a sweep: each --sweep KEY=V1,V2,... is an axis, several make a grid, and a point
// (one value of each axis) is applied to the scenario or the run's options before the run.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/ispctl-sim/scenario/scenario.h"

namespace ispctl::vcam::sweep {

struct Axis {
    std::string key;
    std::vector<std::string> values;
};

// One value for each axis, in the axes' order.
using Point = std::vector<std::pair<std::string, std::string>>;

// "KEY=V1,V2,..." as an axis; nullopt, with the reason in *error, when it is not one.
std::optional<Axis> parse_axis(const std::string &text, std::string *error);

// Every point of the grid, the first axis varying slowest.
std::vector<Point> grid(const std::vector<Axis> &axes);

// "brightness=100, light=0.5" for tables and legends.
std::string point_text(const Point &point);

// The point as it goes into file names: "brightness=100,light=0.5", each character that does
// not belong in a file name replaced by _ (a parameter file by its name, not its folder).
std::string point_tag(const Point &point);

// path with the tag before its extension: run.svg -> run.brightness=100.svg ("-" stays "-").
std::string tagged_path(const std::string &path, const std::string &tag);

// Applies the point: a user setting to the camera's starting settings, a scene value to the
// starting scene, a scenario value (speed, duration, width, height, video_standard) to the
// scenario, param-file to *param_file. Values are read as the scenario reader reads them, with
// its ranges and words. An empty string, or the reason the point cannot be applied.
std::string apply_point(const Point &point, Scenario *scenario, std::string *param_file);

}  // namespace ispctl::vcam::sweep
