// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The charts of a batch's runs overlaid.
#include "tools/ispctl-sim/sweep/overlay_svg.h"

#include "tools/ispctl-sim/outputs/svg_text.h"
#include "tools/ispctl-sim/outputs/time_ticks.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace ispctl::vcam::sweep {
namespace {

// Reduces each run's metadata file to a list of timed samples, then draws the lists of several
// runs into one SVG page. The page is laid out from the top down: title, legend, one panel for
// each row of kQuantities, then a time axis shared by the panels. A run's position in the vector
// picks its colour in both the legend and the panels, so the two loops over runs must index alike.
// The constants below are in SVG user units.
constexpr double kWidth = 1000, kLeft = 120, kRight = 20, kTop = 40;
constexpr double kPanelHeight = 90, kGap = 26, kLegendLine = 16;
const char *const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};

// One panel: its heading and the function that picks its value out of a sample. The lambdas
// capture nothing, so they convert to plain function pointers. The panel count and page height
// come from the array's size, so a new row needs no change to the layout.
struct Quantity {
    const char *title;
    double (*of)(const OverlaySample &);
};
const Quantity kQuantities[] = {
    {"sensor temperature (C)", [](const OverlaySample &s) { return s.sensor_temperature; }},
    {"light level (adaptive)", [](const OverlaySample &s) { return s.light_level; }},
    {"total gain (64 = 1x)", [](const OverlaySample &s) { return s.total_gain; }},
    {"parameter set (kind)",
     [](const OverlaySample &s) { return static_cast<double>(s.set_kind); }},
};

}  // namespace

OverlayRun read_overlay_run(const std::string &metadata_path, const std::string &label) {
    OverlayRun run;
    run.label = label;
    std::ifstream in(metadata_path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // With exceptions off, a line that is not valid JSON comes back as discarded and is passed
        // over.
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || j.value("type", "") != "step") continue;
        OverlaySample s;
        s.t = j.value("t", 0.0);
        // A step line without one of these sections still gives a sample, with zeros in its place.
        if (j.contains("scene")) s.sensor_temperature = j["scene"].value("sensor_temperature", 0.0);
        if (j.contains("gain")) {
            s.light_level = j["gain"].value("light_level", 0.0);
            s.total_gain = j["gain"].value("total", 0.0);
        }
        if (j.contains("set")) s.set_kind = j["set"].value("kind", 0);
        run.samples.push_back(s);
    }
    return run;
}

void write_overlay_svg(std::ostream &out, const std::vector<OverlayRun> &runs) {
    // Starting at 1 keeps x() from dividing by zero when there are no samples. Only each run's
    // last sample is looked at, so samples must be in time order.
    double end = 1;
    for (const OverlayRun &r : runs)
        if (!r.samples.empty()) end = std::max(end, r.samples.back().t);
    const double legend_height = kLegendLine * static_cast<double>(runs.size()) + 10;
    const double panels_top = kTop + legend_height;
    const std::size_t panels = std::size(kQuantities);
    // With 3 runs and 4 panels: legend 58, panels_top 98, height 98 + 4 * 116 + 46 = 608.
    const double height = panels_top + panels * (kPanelHeight + kGap) + 46;
    const auto x = [&](double t) { return kLeft + (kWidth - kLeft - kRight) * t / end; };
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\""
        << svg_num(height) << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    out << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out << "<text x=\"" << kLeft << "\" y=\"22\" font-size=\"14\">" << runs.size()
        << " runs overlaid</text>\n";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const double y = kTop + kLegendLine * static_cast<double>(i) + 8;
        // Colours repeat after the tenth run: index 10 takes colour 0 again.
        const char *colour = kColours[i % std::size(kColours)];
        out << "<line x1=\"" << kLeft << "\" y1=\"" << svg_num(y) << "\" x2=\"" << kLeft + 24
            << "\" y2=\"" << svg_num(y) << "\" stroke=\"" << colour << "\" stroke-width=\"2\"/>\n";
        out << "<text x=\"" << kLeft + 30 << "\" y=\"" << svg_num(y + 4) << "\">"
            << svg_escape(runs[i].label) << (runs[i].samples.empty() ? " (no samples)" : "")
            << "</text>\n";
    }
    const double step = tick_step(end, 12);
    for (std::size_t p = 0; p < panels; ++p) {
        const double top = panels_top + p * (kPanelHeight + kGap);
        // The scale is common to all runs, so their lines can be compared. Since hi is at least 1
        // and lo is 0, y() never divides by zero.
        double lo = 0, hi = 1;
        for (const OverlayRun &r : runs)
            for (const OverlaySample &s : r.samples) hi = std::max(hi, kQuantities[p].of(s));
        // SVG's y grows downwards, hence the 1 - ...: with hi = 200, a value of 50 lies 67.5 below
        // the panel's top.
        const auto y = [&](double v) { return top + kPanelHeight * (1 - (v - lo) / (hi - lo)); };
        out << "<text x=\"4\" y=\"" << svg_num(top + 12) << "\">" << kQuantities[p].title
            << "</text>\n";
        out << "<text x=\"4\" y=\"" << svg_num(top + kPanelHeight) << "\">" << svg_num(lo) << " .. "
            << svg_num(hi) << "</text>\n";
        out << "<rect x=\"" << kLeft << "\" y=\"" << svg_num(top) << "\" width=\""
            << kWidth - kLeft - kRight << "\" height=\"" << kPanelHeight
            << "\" fill=\"none\" stroke=\"#ccc\"/>\n";
        for (std::size_t i = 0; i < runs.size(); ++i) {
            // Skipped without renumbering, so later runs keep their legend colour.
            if (runs[i].samples.empty()) continue;
            out << "<polyline fill=\"none\" stroke=\"" << kColours[i % std::size(kColours)]
                << "\" stroke-width=\"1.5\" points=\"";
            for (const OverlaySample &s : runs[i].samples)
                out << svg_num(x(s.t)) << "," << svg_num(y(kQuantities[p].of(s))) << " ";
            out << "\"/>\n";
        }
    }
    // Takes back the gap after the last panel, putting the labels 14 below its frame.
    const double axis = panels_top + panels * (kPanelHeight + kGap) - kGap + 14;
    // The small allowance keeps a last tick at end from being lost to rounding in the repeated
    // additions.
    for (double t = 0; t <= end + 1e-9; t += step)
        out << "<text x=\"" << svg_num(x(t)) << "\" y=\"" << svg_num(axis)
            << "\" text-anchor=\"middle\">" << tick_label(t, end) << "</text>\n";
    out << "<text x=\"" << (kLeft + kWidth - kRight) / 2 << "\" y=\"" << svg_num(axis + 16)
        << "\" text-anchor=\"middle\">scenario time (" << tick_unit(end) << ")</text>\n";
    out << "</svg>\n";
}

}  // namespace ispctl::vcam::sweep
