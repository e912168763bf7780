// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The timeline chart of a virtual-camera run, as SVG: a strip of marker lanes (user changes with
// their labels, ISP resets, failure bursts, failed loads, labelled injected faults and resolution
// changes), then the sensor temperature against the switching threshold, the light level, the
// light level the adaptive worker computes from the gains against its low-light threshold, and
// the parameter set in force. Night is shaded across all panels. Everything is drawn as SVG
// elements, so a PNG keeps it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <vector>

#include "tools/ispctl-sim/camera.h"

namespace ispctl::vcam {
namespace {

constexpr double kWidth = 1000, kLeft = 120, kRight = 20;
constexpr double kPanelHeight = 100, kGap = 28, kTop = 56;
constexpr double kLaneHeight = 16;
constexpr double kTemperatureThreshold = 75;
constexpr double kLowLightThreshold = 8.0;

std::string escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

struct Panel {
    double top;
    double lo, hi;  // value range
    double y(double v) const {
        const double f = hi > lo ? (std::clamp(v, lo, hi) - lo) / (hi - lo) : 0.5;
        return top + kPanelHeight * (1 - f);
    }
};

// A marker kind: its lane, colour and legend text.
struct Lane {
    const char *kind;
    const char *legend;
    const char *colour;
    bool full_height;  // also a line across the panels
};
const Lane kLanes[] = {
    {"user", "user change", "#2e86de", true},
    {"reset", "ISP reset", "#c0392b", true},
    {"isp", "ISP failure burst", "#e67e22", false},
    {"load_failed", "failed load", "#8e44ad", false},
    {"fault", "injected fault", "#7f8c8d", false},
    {"resolution", "resolution change", "#16a085", true},
};

// Markers of one kind closer than this many seconds apart are drawn as one, with a count.
std::vector<std::pair<const Marker *, int>> bursts(const std::vector<const Marker *> &markers, double gap) {
    std::vector<std::pair<const Marker *, int>> out;
    for (const Marker *m : markers) {
        if (!out.empty() && m->t - out.back().first->t <= gap * out.back().second) {
            ++out.back().second;
            continue;
        }
        out.emplace_back(m, 1);
    }
    return out;
}

}  // namespace

void write_report_svg(std::ostream &out, const Scenario &scenario, const Record &record) {
    const double end = std::max(record.end, 1e-3);
    const double plot_width = kWidth - kLeft - kRight;
    const auto x = [&](double t) { return kLeft + plot_width * std::clamp(t / end, 0.0, 1.0); };

    // User-change labels, each in the first label row where it does not overlap the one before.
    std::vector<const Marker *> users;
    for (const Marker &m : record.markers)
        if (m.kind == "user") users.push_back(&m);
    std::vector<double> row_end;  // per label row: where its last label ends
    std::vector<int> user_row;
    std::vector<double> user_x;  // where each label starts
    for (const Marker *m : users) {
        const double width = 5.6 * static_cast<double>(m->text.size());
        // A label that would run off the chart ends at its marker instead.
        double x0 = x(m->t) + 3;
        if (x0 + width > kWidth - 2) x0 = std::max(2.0, x(m->t) - 3 - width);
        user_x.push_back(x0);
        std::size_t row = 0;
        while (row < row_end.size() && row_end[row] > x0) ++row;
        if (row == row_end.size()) row_end.push_back(0);
        row_end[row] = x0 + width + 6;
        user_row.push_back(static_cast<int>(row));
    }
    const double label_rows = static_cast<double>(std::max<std::size_t>(row_end.size(), 1));
    const double lanes_top = kTop;
    const double lanes_height = kLaneHeight * (label_rows + std::size(kLanes) - 1);
    const double panels_top = lanes_top + lanes_height + kGap;

    double t_lo = 0, t_hi = 100, g_hi = 2;  // g: log2 of the light level from the gains
    for (const Sample &s : record.samples) {
        t_lo = std::min(t_lo, s.sensor_temperature - 5);
        t_hi = std::max(t_hi, s.sensor_temperature + 5);
        if (s.light_level > 0) g_hi = std::max(g_hi, std::ceil(std::log2(s.light_level)));
    }
    g_hi = std::max(g_hi, std::log2(kLowLightThreshold) + 1);
    const Panel temperature{panels_top, t_lo, t_hi};
    const Panel light{panels_top + (kPanelHeight + kGap), -3, 1};  // log10 of the scene's light
    const Panel gain{panels_top + 2 * (kPanelHeight + kGap), 0, g_hi};  // log2 of the gain product
    const Panel sets{panels_top + 3 * (kPanelHeight + kGap), -0.5, 3.5};
    const double bottom = sets.top + kPanelHeight;
    const double height = bottom + 50;

    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << height
        << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg << "<text x=\"" << kLeft << "\" y=\"20\" font-size=\"14\">"
        << escape(scenario.name.empty() ? "ispctl-sim run" : scenario.name) << "</text>\n";

    // Legend: one entry per marker kind, and the shading.
    double lx = kLeft;
    for (const Lane &lane : kLanes) {
        svg << "<rect x=\"" << lx << "\" y=\"31\" width=\"10\" height=\"10\" fill=\"" << lane.colour << "\"/>"
            << "<text x=\"" << lx + 14 << "\" y=\"40\">" << lane.legend << "</text>\n";
        lx += 24 + 6.2 * static_cast<double>(std::string(lane.legend).size());
    }
    svg << "<rect x=\"" << lx << "\" y=\"31\" width=\"10\" height=\"10\" fill=\"#dde3f0\"/>"
        << "<text x=\"" << lx + 14 << "\" y=\"40\">night</text>\n";

    // Night bands across all panels, one per run of night samples.
    const std::vector<Sample> &samples = record.samples;
    for (std::size_t i = 0; i < samples.size();) {
        if (samples[i].day_night != 1) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < samples.size() && samples[j].day_night == 1) ++j;
        const double t0 = samples[i].t;
        const double t1 = j < samples.size() ? samples[j].t : end;
        svg << "<rect x=\"" << x(t0) << "\" y=\"" << panels_top << "\" width=\"" << std::max(0.0, x(t1) - x(t0))
            << "\" height=\"" << bottom - panels_top << "\" fill=\"#dde3f0\"/>\n";
        i = j;
    }

    const auto frame = [&](const Panel &p, const char *title) {
        svg << "<rect x=\"" << kLeft << "\" y=\"" << p.top << "\" width=\"" << plot_width
            << "\" height=\"" << kPanelHeight << "\" fill=\"none\" stroke=\"#888\"/>\n";
        svg << "<text x=\"" << kLeft << "\" y=\"" << p.top - 6 << "\">" << title << "</text>\n";
    };
    frame(temperature, "sensor temperature (\xc2\xb0" "C); dashed: the switching threshold, above 75 is hot");
    frame(light, "scene light level (log scale; 1 = bright day)");
    frame(gain, "light level the adaptive worker sees: sensor gain \xc3\x97 ISP gain (log scale); dashed: above 8 is low light");
    frame(sets, "parameter set in force");

    const auto polyline = [&](const Panel &p, auto value, const char *colour, bool steps) {
        svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\" points=\"";
        double last_y = 0;
        bool first = true;
        for (const Sample &s : record.samples) {
            const double yy = p.y(value(s));
            if (steps && !first) svg << num(x(s.t)) << "," << num(last_y) << " ";
            svg << num(x(s.t)) << "," << num(yy) << " ";
            last_y = yy;
            first = false;
        }
        svg << "\"/>\n";
    };
    const auto threshold = [&](const Panel &p, double v, const char *colour, const char *label) {
        svg << "<line x1=\"" << kLeft << "\" x2=\"" << kWidth - kRight << "\" y1=\"" << p.y(v) << "\" y2=\""
            << p.y(v) << "\" stroke=\"" << colour << "\" stroke-dasharray=\"4 3\"/>\n";
        svg << "<text x=\"" << kWidth - kRight - 4 << "\" y=\"" << p.y(v) - 3 << "\" text-anchor=\"end\" fill=\""
            << colour << "\">" << label << "</text>\n";
    };
    polyline(temperature, [](const Sample &s) { return s.sensor_temperature; }, "#c0392b", false);
    threshold(temperature, kTemperatureThreshold, "#c0392b", "75");
    polyline(light, [](const Sample &s) { return std::log10(std::max(s.light, 1e-4)); }, "#d4a017", false);
    polyline(gain, [](const Sample &s) { return std::log2(std::max(s.light_level, 1.0)); }, "#16a085", false);
    threshold(gain, std::log2(kLowLightThreshold), "#16a085", "8");
    polyline(sets, [](const Sample &s) { return double(s.set_kind); }, "#27ae60", true);

    // Axis labels.
    const auto axis = [&](const Panel &p, double v, const std::string &text) {
        svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << p.y(v) + 4 << "\" text-anchor=\"end\">" << text << "</text>\n";
    };
    for (double v : {t_lo, (t_lo + t_hi) / 2, t_hi}) axis(temperature, v, std::to_string(std::lround(v)));
    for (int e = -3; e <= 1; ++e)
        axis(light, e, e >= 0 ? std::to_string(static_cast<int>(std::pow(10, e))) : "1e" + std::to_string(e));
    for (double e = 0; e <= g_hi; e += g_hi > 8 ? 2 : 1) axis(gain, e, std::to_string(std::lround(std::pow(2, e))) + "x");
    const char *kinds[] = {"normal", "low light", "high temp", "hot + low"};
    for (int k = 0; k < 4; ++k) axis(sets, k, kinds[k]);
    const double step = end > 200 ? 50 : end > 60 ? 10 : end > 20 ? 5 : 1;
    for (double t = 0; t <= end + 1e-9; t += step)
        svg << "<text x=\"" << x(t) << "\" y=\"" << bottom + 16 << "\" text-anchor=\"middle\">" << t << "</text>\n";
    svg << "<text x=\"" << (kLeft + kWidth - kRight) / 2 << "\" y=\"" << bottom + 34
        << "\" text-anchor=\"middle\">scenario time (s)</text>\n";

    // The marker lanes: the user-change label rows first, then one lane per other kind.
    double lane_y = lanes_top;
    for (const Lane &lane : kLanes) {
        std::vector<const Marker *> of_kind;
        for (const Marker &m : record.markers)
            if (m.kind == lane.kind) of_kind.push_back(&m);
        const double rows = lane.kind == std::string("user") ? label_rows : 1;
        svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << lane_y + 11 << "\" text-anchor=\"end\" fill=\"" << lane.colour
            << "\">" << lane.legend << "s</text>\n";
        svg << "<line x1=\"" << kLeft << "\" x2=\"" << kWidth - kRight << "\" y1=\"" << lane_y + rows * kLaneHeight
            << "\" y2=\"" << lane_y + rows * kLaneHeight << "\" stroke=\"#eee\"/>\n";
        if (lane.kind == std::string("user")) {
            for (std::size_t i = 0; i < users.size(); ++i) {
                const double mx = x(users[i]->t), my = lane_y + kLaneHeight * user_row[i];
                svg << "<rect x=\"" << mx - 1.5 << "\" y=\"" << my + 2 << "\" width=\"3\" height=\"12\" fill=\""
                    << lane.colour << "\"><title>" << escape(users[i]->text) << "</title></rect><text x=\"" << user_x[i] << "\" y=\"" << my + 12 << "\" fill=\"" << lane.colour
                    << "\" font-size=\"10\">" << escape(users[i]->text) << "</text>\n";
            }
        } else {
            // Close markers of one kind become one, with their count beside it.
            for (const auto &[m, count] : bursts(of_kind, 1.5)) {
                const double mx = x(m->t);
                svg << "<rect x=\"" << mx - 3 << "\" y=\"" << lane_y + 3 << "\" width=\"6\" height=\"10\" fill=\""
                    << lane.colour << "\"><title>" << escape(m->text) << "</title></rect>\n";
                // Injected faults and resolution changes say what they are beside the marker.
                std::string label = count > 1 ? "\xc3\x97" + std::to_string(count) : "";
                const std::string kind = lane.kind;
                if (kind == "fault" || kind == "resolution")
                    label = m->text + (count > 1 ? " " + label : "");
                if (!label.empty())
                    svg << "<text x=\"" << mx + 5 << "\" y=\"" << lane_y + 12 << "\" font-size=\"10\" fill=\""
                        << lane.colour << "\">" << escape(label) << "</text>\n";
            }
        }
        if (lane.full_height)
            for (const Marker *m : of_kind)
                svg << "<line x1=\"" << x(m->t) << "\" x2=\"" << x(m->t) << "\" y1=\"" << panels_top << "\" y2=\""
                    << bottom << "\" stroke=\"" << lane.colour << "\" stroke-width=\"1\" stroke-opacity=\"0.6\""
                    << (lane.kind == std::string("user") ? " stroke-dasharray=\"2 2\"" : "") << "/>\n";
        lane_y += rows * kLaneHeight;
    }
    svg << "</svg>\n";
    out << svg.str();
}

}  // namespace ispctl::vcam
