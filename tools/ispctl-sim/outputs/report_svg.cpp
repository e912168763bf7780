// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The timeline chart of a virtual-camera run, as SVG: a strip of marker lanes (user changes with
// their labels, ISP resets, failure bursts, failed loads, labelled injected faults and resolution
// changes), then the sensor temperature against the switching threshold, the light level, the
// light level the adaptive worker computes from the gains against its low-light threshold, and
// the parameter set in force. Night is shaded across all panels. Everything is drawn as SVG
// elements, so a PNG keeps it; the filmstrip's thumbnails are PNG pictures inside the SVG.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <vector>

#include "tools/ispctl-sim/outputs/report_svg.h"
#include "tools/ispctl-sim/outputs/svg_text.h"
#include "tools/ispctl-sim/outputs/time_ticks.h"

namespace ispctl::vcam {
namespace {

constexpr double kWidth = 1000, kLeft = 120, kRight = 20;
constexpr double kPanelHeight = 100, kGap = 28, kTop = 56;
constexpr double kLaneHeight = 16;
constexpr double kTemperatureThreshold = 75;
constexpr double kLowLightThreshold = 8.0;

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

// What the chart draws of the run, in scenario seconds: the camera's state about every
// kSampleEvery seconds, and one marker per event that has a lane.
constexpr double kSampleEvery = 0.25;
struct Sample {
    double t;
    double light;
    double sensor_temperature;
    int day_night;
    int set_kind;
    double light_level;  // sensor gain factor times ISP gain factor, as the adaptive worker sees it
};
struct Marker {
    double t;
    std::string kind;  // the lane
    std::string text;
};
struct Chart {
    std::vector<Sample> samples;
    std::vector<Marker> markers;
    std::vector<std::pair<double, double>>
        gaps;  // spans a recording does not hold (a flight set's)
    double end = 0;
    // Whether a gap lies between times a and b: the curves break there.
    bool gap_between(double a, double b) const {
        for (const auto &[from, to] : gaps)
            if (a <= from && b >= to) return true;
        return false;
    }
};

// The lane of an event, or null for one the chart does not show.
const char *lane_of(const base::RunEvent &e) {
    switch (e.kind) {
    case base::EventKind::User:
        return "user";
    case base::EventKind::Reset:
        return "reset";
    case base::EventKind::Fault:
        return e.name == "isp_failures" ? "isp" : "fault";
    case base::EventKind::Load:
        return e.result && *e.result != 0 ? "load_failed" : nullptr;
    case base::EventKind::Camera:
        return e.name == "resolution" ? "resolution" : nullptr;
    default:
        return nullptr;
    }
}

Chart chart_of(const base::Run &run) {
    Chart chart;
    const auto seconds = [&](std::int64_t us) {
        return static_cast<double>(us - run.origin_us) / 1e6;
    };
    chart.end = seconds(run.end_us);
    double next = 0;
    for (const base::StepSample &s : run.samples) {
        const double t = seconds(s.t_us);
        if (t < next || t > chart.end) continue;
        chart.samples.push_back(
            {t, s.light.value_or(0), s.sensor_temperature.value_or(0), s.day_night.value_or(0),
             s.set_kind.value_or(0),
             s.sensor_gain.value_or(64) / 64.0 * (s.isp_gain.value_or(64) / 64.0)});
        next = t + kSampleEvery;
    }
    for (const base::RunEvent &e : run.events) {
        if (const char *kind = lane_of(e)) chart.markers.push_back({seconds(e.t_us), kind, e.text});
        if (e.kind == base::EventKind::Gap)
            chart.gaps.emplace_back(seconds(e.t_us), seconds(e.end_us.value_or(e.t_us)));
    }
    return chart;
}

// Markers of one kind closer than this many seconds apart are drawn as one, with a count.
std::vector<std::pair<const Marker *, int>> bursts(const std::vector<const Marker *> &markers,
                                                   double gap) {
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

// Where the chart's parts go: the time axis, the rows of the user-change labels, the marker lanes
// and the four panels with their value ranges.
struct Layout {
    double end = 0;
    double plot_width = kWidth - kLeft - kRight;
    std::vector<const Marker *> users;  // the user changes, each with its label's row and start
    std::vector<int> user_row;
    std::vector<double> user_x;
    double label_rows = 1;
    std::vector<bool> lane_shown;   // by kLanes' order: a lane without markers is left out
    std::vector<double> lane_rows;  // by kLanes' order: the label rows each lane takes
    double lanes_top = kTop;
    double panels_top = 0;
    double t_lo = 0, t_hi = 100, g_hi = 2;  // g: log2 of the light level from the gains
    Panel temperature{}, light{}, gain{}, sets{};
    double bottom = 0, height = 0;

    double x(double t) const { return kLeft + plot_width * std::clamp(t / end, 0.0, 1.0); }
};

// The first label row (by row_end: where each row's last label ends) where a label from x0 of
// this width overlaps none before it; the row is then taken up to the label's end.
int stack_row(std::vector<double> &row_end, double x0, double width) {
    std::size_t row = 0;
    while (row < row_end.size() && row_end[row] > x0) ++row;
    if (row == row_end.size()) row_end.push_back(0);
    row_end[row] = x0 + width + 6;
    return static_cast<int>(row);
}

// Where a label of this many characters beside a marker at mx starts: after it, or ending before
// it when it would run off the chart.
double label_start(double mx, std::size_t characters, double space) {
    const double width = 5.6 * static_cast<double>(characters);
    return mx + space + width > kWidth - 2 ? std::max(2.0, mx - space - width) : mx + space;
}

// User-change labels, each in the first label row where it does not overlap the one before.
void place_user_labels(const Chart &chart, Layout &l) {
    for (const Marker &m : chart.markers)
        if (m.kind == "user") l.users.push_back(&m);
    std::vector<double> row_end;  // per label row: where its last label ends
    for (const Marker *m : l.users) {
        const double x0 = label_start(l.x(m->t), m->text.size(), 3);
        l.user_x.push_back(x0);
        l.user_row.push_back(stack_row(row_end, x0, 5.6 * static_cast<double>(m->text.size())));
    }
    l.label_rows = static_cast<double>(std::max<std::size_t>(row_end.size(), 1));
}

// A marker of a lane other than the user changes: close markers of one kind become one, which
// names each of them once, in order, with their count. Injected faults and resolution changes say
// what they are beside the marker, in label rows stacked as the user changes' are.
struct BurstMark {
    const Marker *marker;
    int count;
    std::string all;    // every name, for its tooltip
    std::string label;  // beside it ("" for none)
    double label_x = 0;
    int row = 0;
};

std::vector<const Marker *> markers_of(const Chart &chart, const Lane &lane) {
    std::vector<const Marker *> of_kind;
    for (const Marker &m : chart.markers)
        if (m.kind == lane.kind) of_kind.push_back(&m);
    return of_kind;
}

std::vector<BurstMark> burst_marks(const std::vector<const Marker *> &of_kind, const Lane &lane,
                                   const Layout &l) {
    std::vector<BurstMark> out;
    std::vector<double> row_end;
    std::size_t first = 0;  // the burst's first marker in of_kind
    for (const auto &[m, count] : bursts(of_kind, 1.5)) {
        std::vector<std::string> texts;
        for (std::size_t i = first; i < first + static_cast<std::size_t>(count); ++i)
            if (std::find(texts.begin(), texts.end(), of_kind[i]->text) == texts.end())
                texts.push_back(of_kind[i]->text);
        first += static_cast<std::size_t>(count);
        BurstMark mark{m, count, "", count > 1 ? "\xc3\x97" + std::to_string(count) : ""};
        for (const std::string &t : texts) mark.all += (mark.all.empty() ? "" : "; ") + t;
        const std::string kind = lane.kind;
        if (kind == "fault" || kind == "resolution")
            mark.label = mark.all + (count > 1 ? " " + mark.label : "");
        if (!mark.label.empty()) {
            // The count's sign is one character of two bytes.
            const std::size_t characters = mark.label.size() - (count > 1 ? 1 : 0);
            mark.label_x = label_start(l.x(m->t), characters, 5);
            mark.row = stack_row(row_end, mark.label_x, 5.6 * static_cast<double>(characters));
        }
        out.push_back(std::move(mark));
    }
    return out;
}

Layout layout_of(const Chart &chart) {
    Layout l;
    l.end = std::max(chart.end, 1e-3);
    place_user_labels(chart, l);
    double lanes_height = 0;
    for (const Lane &lane : kLanes) {
        const bool shown = std::any_of(chart.markers.begin(), chart.markers.end(),
                                       [&](const Marker &m) { return m.kind == lane.kind; });
        l.lane_shown.push_back(shown);
        double rows = 1;
        if (lane.kind == std::string("user")) {
            rows = l.label_rows;
        } else {
            for (const BurstMark &mark : burst_marks(markers_of(chart, lane), lane, l))
                rows = std::max(rows, static_cast<double>(mark.row + 1));
        }
        l.lane_rows.push_back(rows);
        if (shown) lanes_height += kLaneHeight * rows;
    }
    l.panels_top = l.lanes_top + lanes_height + kGap;

    for (const Sample &s : chart.samples) {
        l.t_lo = std::min(l.t_lo, s.sensor_temperature - 5);
        l.t_hi = std::max(l.t_hi, s.sensor_temperature + 5);
        if (s.light_level > 0) l.g_hi = std::max(l.g_hi, std::ceil(std::log2(s.light_level)));
    }
    l.g_hi = std::max(l.g_hi, std::log2(kLowLightThreshold) + 1);
    l.temperature = {l.panels_top, l.t_lo, l.t_hi};
    l.light = {l.panels_top + (kPanelHeight + kGap), -3, 1};         // log10 of the scene's light
    l.gain = {l.panels_top + 2 * (kPanelHeight + kGap), 0, l.g_hi};  // log2 of the gain product
    l.sets = {l.panels_top + 3 * (kPanelHeight + kGap), -0.5, 3.5};
    l.bottom = l.sets.top + kPanelHeight;
    l.height = l.bottom + 50;
    return l;
}

// The picture's frame, its title and the legend: one entry per marker kind, and the shading.
// A chart placed below another (y > 0) is an element of the picture that holds both.
void write_head(std::ostream &svg, const std::string &title, const Layout &l, double y) {
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\"";
    if (y > 0) svg << " y=\"" << y << "\"";
    svg << " width=\"" << kWidth << "\" height=\"" << l.height
        << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg << "<text x=\"" << kLeft << "\" y=\"20\" font-size=\"14\">" << svg_escape(title)
        << "</text>\n";

    double lx = kLeft;
    for (std::size_t index = 0; index < std::size(kLanes); ++index) {
        const Lane &lane = kLanes[index];
        if (!l.lane_shown[index]) continue;
        svg << "<rect x=\"" << lx << "\" y=\"31\" width=\"10\" height=\"10\" fill=\"" << lane.colour
            << "\"/>"
            << "<text x=\"" << lx + 14 << "\" y=\"40\">" << lane.legend << "</text>\n";
        lx += 24 + 6.2 * static_cast<double>(std::string(lane.legend).size());
    }
    svg << "<rect x=\"" << lx << "\" y=\"31\" width=\"10\" height=\"10\" fill=\"#dde3f0\"/>"
        << "<text x=\"" << lx + 14 << "\" y=\"40\">night</text>\n";
}

// A recording's gaps (segments a flight recorder removed) across all panels, with their legend.
void write_gaps(std::ostream &svg, const Chart &chart, const Layout &l) {
    if (chart.gaps.empty()) return;
    const double lx = kWidth - kRight - 60;
    svg << "<rect x=\"" << lx << "\" y=\"31\" width=\"10\" height=\"10\" fill=\"#bbbbbb\"/>"
        << "<text x=\"" << lx + 14 << "\" y=\"40\">not kept</text>\n";
    for (const auto &[from, to] : chart.gaps)
        svg << "<rect class=\"gap\" x=\"" << l.x(from) << "\" y=\"" << l.panels_top << "\" width=\""
            << std::max(1.0, l.x(to) - l.x(from)) << "\" height=\"" << l.bottom - l.panels_top
            << "\" fill=\"#bbbbbb\" fill-opacity=\"0.6\"/>\n";
}

// Night bands across all panels, one per run of night samples.
void write_night(std::ostream &svg, const Chart &chart, const Layout &l) {
    const std::vector<Sample> &samples = chart.samples;
    for (std::size_t i = 0; i < samples.size();) {
        if (samples[i].day_night != 1) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < samples.size() && samples[j].day_night == 1) ++j;
        const double t0 = samples[i].t;
        const double t1 = j < samples.size() ? samples[j].t : l.end;
        svg << "<rect x=\"" << l.x(t0) << "\" y=\"" << l.panels_top << "\" width=\""
            << std::max(0.0, l.x(t1) - l.x(t0)) << "\" height=\"" << l.bottom - l.panels_top
            << "\" fill=\"#dde3f0\"/>\n";
        i = j;
    }
}

// The four panels: frames and titles, the curves and the dashed thresholds.
void write_panels(std::ostream &svg, const Chart &chart, const Layout &l) {
    const auto frame = [&](const Panel &p, const char *title) {
        svg << "<rect x=\"" << kLeft << "\" y=\"" << p.top << "\" width=\"" << l.plot_width
            << "\" height=\"" << kPanelHeight << "\" fill=\"none\" stroke=\"#888\"/>\n";
        svg << "<text x=\"" << kLeft << "\" y=\"" << p.top - 6 << "\">" << title << "</text>\n";
    };
    frame(l.temperature,
          "sensor temperature (\xc2\xb0"
          "C); dashed: the switching threshold, above 75 is hot");
    frame(l.light, "scene light level (log scale; 1 = bright day)");
    frame(
        l.gain,
        "light level the adaptive worker sees: sensor gain \xc3\x97 ISP gain (log scale); dashed: above 8 is low light");
    frame(l.sets, "parameter set in force");

    const auto polyline = [&](const Panel &p, auto value, const char *colour, bool steps) {
        svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\" points=\"";
        double last_y = 0, last_t = 0;
        bool first = true;
        for (const Sample &s : chart.samples) {
            const double yy = p.y(value(s));
            if (!first && chart.gap_between(last_t, s.t)) {
                svg << "\"/>\n<polyline fill=\"none\" stroke=\"" << colour
                    << "\" stroke-width=\"1.5\" points=\"";
                first = true;
            }
            last_t = s.t;
            if (steps && !first) svg << svg_num(l.x(s.t)) << "," << svg_num(last_y) << " ";
            svg << svg_num(l.x(s.t)) << "," << svg_num(yy) << " ";
            last_y = yy;
            first = false;
        }
        svg << "\"/>\n";
    };
    const auto threshold = [&](const Panel &p, double v, const char *colour, const char *label) {
        svg << "<line x1=\"" << kLeft << "\" x2=\"" << kWidth - kRight << "\" y1=\"" << p.y(v)
            << "\" y2=\"" << p.y(v) << "\" stroke=\"" << colour
            << "\" stroke-dasharray=\"4 3\"/>\n";
        svg << "<text x=\"" << kWidth - kRight - 4 << "\" y=\"" << p.y(v) - 3
            << "\" text-anchor=\"end\" fill=\"" << colour << "\">" << label << "</text>\n";
    };
    polyline(
        l.temperature, [](const Sample &s) { return s.sensor_temperature; }, "#c0392b", false);
    threshold(l.temperature, kTemperatureThreshold, "#c0392b", "75");
    polyline(
        l.light, [](const Sample &s) { return std::log10(std::max(s.light, 1e-4)); }, "#d4a017",
        false);
    polyline(
        l.gain, [](const Sample &s) { return std::log2(std::max(s.light_level, 1.0)); }, "#16a085",
        false);
    threshold(l.gain, std::log2(kLowLightThreshold), "#16a085", "8");
    polyline(
        l.sets, [](const Sample &s) { return double(s.set_kind); }, "#27ae60", true);
}

// The panels' value labels and the time axis below them.
void write_axes(std::ostream &svg, const Layout &l) {
    const auto axis = [&](const Panel &p, double v, const std::string &text) {
        svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << p.y(v) + 4 << "\" text-anchor=\"end\">"
            << text << "</text>\n";
    };
    for (double v : {l.t_lo, (l.t_lo + l.t_hi) / 2, l.t_hi})
        axis(l.temperature, v, std::to_string(std::lround(v)));
    for (int e = -3; e <= 1; ++e)
        axis(l.light, e,
             e >= 0 ? std::to_string(static_cast<int>(std::pow(10, e))) : "1e" + std::to_string(e));
    for (double e = 0; e <= l.g_hi; e += l.g_hi > 8 ? 2 : 1)
        axis(l.gain, e, std::to_string(std::lround(std::pow(2, e))) + "x");
    const char *kinds[] = {"normal", "low light", "high temp", "hot + low"};
    for (int k = 0; k < 4; ++k) axis(l.sets, k, kinds[k]);
    const double step = tick_step(l.end, 12);
    for (double t = 0; t <= l.end + 1e-9; t += step)
        svg << "<text x=\"" << l.x(t) << "\" y=\"" << l.bottom + 16 << "\" text-anchor=\"middle\">"
            << tick_label(t, l.end) << "</text>\n";
    svg << "<text x=\"" << (kLeft + kWidth - kRight) / 2 << "\" y=\"" << l.bottom + 34
        << "\" text-anchor=\"middle\">scenario time (" << tick_unit(l.end) << ")</text>\n";
}

// The user changes in their label rows, each marker with its label.
void write_user_markers(std::ostream &svg, const Lane &lane, double lane_y, const Layout &l) {
    for (std::size_t i = 0; i < l.users.size(); ++i) {
        const double mx = l.x(l.users[i]->t), my = lane_y + kLaneHeight * l.user_row[i];
        svg << "<rect x=\"" << mx - 1.5 << "\" y=\"" << my + 2
            << "\" width=\"3\" height=\"12\" fill=\"" << lane.colour << "\"><title>"
            << svg_escape(l.users[i]->text) << "</title></rect><text x=\"" << l.user_x[i]
            << "\" y=\"" << my + 12 << "\" fill=\"" << lane.colour << "\" font-size=\"10\">"
            << svg_escape(l.users[i]->text) << "</text>\n";
    }
}

// The markers of another kind in their lane: close ones become one, with their count beside it,
// the labels in their rows.
void write_burst_markers(std::ostream &svg, const Lane &lane, double lane_y,
                         const std::vector<const Marker *> &of_kind, const Layout &l) {
    for (const BurstMark &mark : burst_marks(of_kind, lane, l)) {
        const double mx = l.x(mark.marker->t), my = lane_y + kLaneHeight * mark.row;
        svg << "<rect x=\"" << mx - 3 << "\" y=\"" << my + 3
            << "\" width=\"6\" height=\"10\" fill=\"" << lane.colour << "\"><title>"
            << svg_escape(mark.all) << "</title></rect>\n";
        if (!mark.label.empty())
            svg << "<text x=\"" << mark.label_x << "\" y=\"" << my + 12
                << "\" font-size=\"10\" fill=\"" << lane.colour << "\">" << svg_escape(mark.label)
                << "</text>\n";
    }
}

// The marker lanes: the user-change label rows first, then one lane per other kind; the kinds that
// mark the whole run draw a line across the panels too.
void write_lanes(std::ostream &svg, const Chart &chart, const Layout &l) {
    double lane_y = l.lanes_top;
    for (std::size_t index = 0; index < std::size(kLanes); ++index) {
        const Lane &lane = kLanes[index];
        if (!l.lane_shown[index]) continue;
        const std::vector<const Marker *> of_kind = markers_of(chart, lane);
        const double rows = l.lane_rows[index];
        svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << lane_y + 11
            << "\" text-anchor=\"end\" fill=\"" << lane.colour << "\">" << lane.legend
            << "s</text>\n";
        svg << "<line x1=\"" << kLeft << "\" x2=\"" << kWidth - kRight << "\" y1=\""
            << lane_y + rows * kLaneHeight << "\" y2=\"" << lane_y + rows * kLaneHeight
            << "\" stroke=\"#eee\"/>\n";
        if (lane.kind == std::string("user"))
            write_user_markers(svg, lane, lane_y, l);
        else
            write_burst_markers(svg, lane, lane_y, of_kind, l);
        if (lane.full_height)
            for (const Marker *m : of_kind)
                svg << "<line x1=\"" << l.x(m->t) << "\" x2=\"" << l.x(m->t) << "\" y1=\""
                    << l.panels_top << "\" y2=\"" << l.bottom << "\" stroke=\"" << lane.colour
                    << "\" stroke-width=\"1\" stroke-opacity=\"0.6\""
                    << (lane.kind == std::string("user") ? " stroke-dasharray=\"2 2\"" : "")
                    << "/>\n";
        lane_y += rows * kLaneHeight;
    }
}

// The filmstrip: two rows of thumbnails below the time axis, each joined to its time on the axis
// by a line. A thumbnail goes in the first row where it does not overlap the one before; one that
// fits in neither is left out.
constexpr double kFilmGap = 8, kFilmRowHeight = 14;

std::string base64(const std::string &bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// The rows' height: the tallest thumbnail's (a run may change its capture's aspect).
double film_thumb_height(const std::vector<FrameRecord> &frames) {
    unsigned h = 0;
    for (const FrameRecord &f : frames)
        if (!f.thumbnail_png.empty()) h = std::max(h, f.thumbnail_height);
    return h;
}

bool any_thumbnail(const std::vector<FrameRecord> &frames) {
    return std::any_of(frames.begin(), frames.end(),
                       [](const FrameRecord &f) { return !f.thumbnail_png.empty(); });
}

double filmstrip_height(const std::vector<FrameRecord> &frames) {
    if (!any_thumbnail(frames)) return 0;
    return kFilmRowHeight + 2 * (film_thumb_height(frames) + kFilmRowHeight + kFilmGap) + 10;
}

void write_filmstrip(std::ostream &svg, const Layout &l, double top,
                     const std::vector<FrameRecord> &frames, double thumb_height) {
    const double w = kThumbnailWidth, h = thumb_height;
    svg << "<text x=\"" << kLeft << "\" y=\"" << top + 10
        << "\">frames of the picture model (each joined to its time)</text>\n";
    const double rows_top = top + kFilmRowHeight + kFilmGap;
    double row_end[2] = {-1e9, -1e9};
    for (const FrameRecord &f : frames) {
        if (f.thumbnail_png.empty()) continue;
        const double cx = l.x(f.t);
        const double x0 = std::clamp(cx - w / 2, 2.0, kWidth - 2 - w);
        int row = 0;
        while (row < 2 && row_end[row] + 4 > x0) ++row;
        if (row == 2) continue;
        row_end[row] = x0 + w;
        const double y0 = rows_top + row * (h + kFilmRowHeight + kFilmGap);
        svg << "<line x1=\"" << svg_num(cx) << "\" x2=\"" << svg_num(cx) << "\" y1=\""
            << l.bottom + 2 << "\" y2=\"" << y0 << "\" stroke=\"#bbb\" stroke-width=\"1\"/>\n";
        svg << "<image x=\"" << svg_num(x0) << "\" y=\"" << y0 << "\" width=\"" << w
            << "\" height=\"" << f.thumbnail_height << "\" href=\"data:image/png;base64,"
            << base64(f.thumbnail_png) << "\"><title>" << svg_num(f.t) << " s"
            << (f.why.empty() ? "" : " " + svg_escape(f.why)) << ", mean luma "
            << svg_num(f.stats.mean_luma) << "</title></image>\n";
        svg << "<text x=\"" << svg_num(x0 + w / 2) << "\" y=\"" << y0 + h + 11
            << "\" text-anchor=\"middle\" font-size=\"10\">" << svg_num(f.t) << " s"
            << (f.why.empty() ? "" : " " + svg_escape(f.why)) << "</text>\n";
    }
}

// One run's chart (and its frames' filmstrip below it), its time axis running to axis_end at
// least, placed at y; its height.
double write_chart(std::ostream &out, const std::string &title, const base::Run &run,
                   const std::vector<FrameRecord> &frames, double axis_end, double y) {
    Chart chart = chart_of(run);
    chart.end = std::max(chart.end, axis_end);
    Layout layout = layout_of(chart);
    const double film_top = layout.height;
    layout.height += filmstrip_height(frames);
    std::ostringstream svg;
    write_head(svg, title, layout, y);
    write_night(svg, chart, layout);
    write_gaps(svg, chart, layout);
    write_panels(svg, chart, layout);
    write_axes(svg, layout);
    write_lanes(svg, chart, layout);
    // A bring-up that failed: the chart says so over its panels, which hold what little ran.
    for (const base::RunEvent &e : run.events)
        if (e.name == "init_failed")
            svg << "<text x=\"" << (kLeft + kWidth - kRight) / 2 << "\" y=\""
                << layout.panels_top + 20
                << "\" text-anchor=\"middle\" font-size=\"14\" fill=\"#c0392b\">"
                << svg_escape(e.text) << "</text>\n";
    if (any_thumbnail(frames))
        write_filmstrip(svg, layout, film_top, frames, film_thumb_height(frames));
    svg << "</svg>\n";
    out << svg.str();
    return layout.height;
}

}  // namespace

void write_report_svg(std::ostream &out, const Scenario &scenario, const base::Run &run,
                      const std::vector<FrameRecord> &frames) {
    write_chart(out, scenario.name.empty() ? "ispctl-sim run" : scenario.name, run, frames, 0, 0);
}

void write_aligned_report_svg(std::ostream &out, const std::string &title_a, const base::Run &a,
                              const std::string &title_b, const base::Run &b) {
    const double end = std::max(chart_of(a).end, chart_of(b).end);
    std::ostringstream charts;
    const double height_a = write_chart(charts, title_a, a, {}, end, 0);
    const double height_b = write_chart(charts, title_b, b, {}, end, height_a);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\""
        << height_a + height_b << "\">\n"
        << charts.str() << "</svg>\n";
}

}  // namespace ispctl::vcam
