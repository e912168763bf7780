// The timeline chart of a virtual-camera run, as SVG: sensor temperature, light level, night
// bands, the parameter set in force as a step line, and markers for resets and user changes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "tools/ispctl-sim/camera.h"

namespace ispctl::vcam {
namespace {

constexpr double kWidth = 960, kLeft = 70, kRight = 20;
constexpr double kPanelHeight = 120, kGap = 30, kTop = 40;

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

struct Panel {
    double top;
    double lo, hi;  // value range
    double y(double v) const {
        const double f = hi > lo ? (std::clamp(v, lo, hi) - lo) / (hi - lo) : 0.5;
        return top + kPanelHeight * (1 - f);
    }
};

}  // namespace

bool write_report_svg(const std::string &path, const Scenario &scenario, const Record &record) {
    const double end = std::max(record.end, 1e-3);
    const auto x = [&](double t) { return kLeft + (kWidth - kLeft - kRight) * std::clamp(t / end, 0.0, 1.0); };
    double t_lo = 0, t_hi = 100;
    for (const Sample &s : record.samples) {
        t_lo = std::min(t_lo, s.sensor_temperature - 5);
        t_hi = std::max(t_hi, s.sensor_temperature + 5);
    }
    const Panel temperature{kTop, t_lo, t_hi};
    const Panel light{kTop + kPanelHeight + kGap, -3, 1};  // log10 of the light level
    const Panel sets{kTop + 2 * (kPanelHeight + kGap), -0.5, 3.5};
    const double height = sets.top + kPanelHeight + 50;

    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << height
        << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg << "<text x=\"" << kLeft << "\" y=\"20\" font-size=\"14\">"
        << escape(scenario.name.empty() ? "ispctl-sim run" : scenario.name) << "</text>\n";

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
        svg << "<rect x=\"" << x(t0) << "\" y=\"" << kTop << "\" width=\"" << std::max(0.0, x(t1) - x(t0))
            << "\" height=\"" << sets.top + kPanelHeight - kTop << "\" fill=\"#dde3f0\"/>\n";
        i = j;
    }

    const auto frame = [&](const Panel &p, const char *title) {
        svg << "<rect x=\"" << kLeft << "\" y=\"" << p.top << "\" width=\"" << kWidth - kLeft - kRight
            << "\" height=\"" << kPanelHeight << "\" fill=\"none\" stroke=\"#888\"/>\n";
        svg << "<text x=\"" << kLeft << "\" y=\"" << p.top - 6 << "\">" << title << "</text>\n";
    };
    frame(temperature, "sensor temperature (\xc2\xb0" "C); dashed: switching threshold 75");
    frame(light, "light level (log scale; 1 = bright day); shaded: night");
    frame(sets, "parameter set in force");

    const auto polyline = [&](const Panel &p, auto value, const char *colour, bool steps) {
        svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\" points=\"";
        double last_y = 0;
        bool first = true;
        for (const Sample &s : record.samples) {
            const double yy = p.y(value(s));
            if (steps && !first) svg << x(s.t) << "," << last_y << " ";
            svg << x(s.t) << "," << yy << " ";
            last_y = yy;
            first = false;
        }
        svg << "\"/>\n";
    };
    polyline(temperature, [](const Sample &s) { return s.sensor_temperature; }, "#c0392b", false);
    svg << "<line x1=\"" << kLeft << "\" x2=\"" << kWidth - kRight << "\" y1=\"" << temperature.y(75)
        << "\" y2=\"" << temperature.y(75) << "\" stroke=\"#c0392b\" stroke-dasharray=\"4 3\"/>\n";
    polyline(light, [](const Sample &s) { return std::log10(std::max(s.light, 1e-4)); }, "#d4a017", false);
    polyline(sets, [](const Sample &s) { return double(s.set_kind); }, "#27ae60", true);

    // Axis labels.
    for (double v : {t_lo, (t_lo + t_hi) / 2, t_hi})
        svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << temperature.y(v) + 4 << "\" text-anchor=\"end\">"
            << std::lround(v) << "</text>\n";
    for (int e = -3; e <= 1; ++e)
        svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << light.y(e) + 4 << "\" text-anchor=\"end\">"
            << (e >= 0 ? std::to_string(static_cast<int>(std::pow(10, e))) : "1e" + std::to_string(e))
            << "</text>\n";
    const char *kinds[] = {"normal", "low light", "high temp", "hot + low"};
    for (int k = 0; k < 4; ++k)
        svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << sets.y(k) + 4 << "\" text-anchor=\"end\">"
            << kinds[k] << "</text>\n";
    const double step = end > 200 ? 50 : end > 60 ? 10 : end > 20 ? 5 : 1;
    for (double t = 0; t <= end + 1e-9; t += step)
        svg << "<text x=\"" << x(t) << "\" y=\"" << sets.top + kPanelHeight + 16
            << "\" text-anchor=\"middle\">" << t << "</text>\n";
    svg << "<text x=\"" << (kLeft + kWidth - kRight) / 2 << "\" y=\"" << sets.top + kPanelHeight + 34
        << "\" text-anchor=\"middle\">scenario time (s)</text>\n";

    // Markers: resets (red), user changes (blue), failure bursts (orange).
    for (const Marker &m : record.markers) {
        const char *colour = m.kind == "reset" ? "#e74c3c" : m.kind == "user" ? "#2e86de" : "#e67e22";
        svg << "<line x1=\"" << x(m.t) << "\" x2=\"" << x(m.t) << "\" y1=\"" << kTop << "\" y2=\""
            << sets.top + kPanelHeight << "\" stroke=\"" << colour << "\" stroke-width=\"1\""
            << (m.kind == "user" ? " stroke-dasharray=\"2 2\"" : "") << "><title>" << escape(m.text)
            << "</title></line>\n";
    }
    svg << "<text x=\"" << kWidth - kRight << "\" y=\"20\" text-anchor=\"end\">"
        << "<tspan fill=\"#e74c3c\">| ISP reset</tspan>  <tspan fill=\"#2e86de\">| user change</tspan>  "
        << "<tspan fill=\"#e67e22\">| ISP failures</tspan></text>\n";
    svg << "</svg>\n";

    if (path == "-") {  // standard output
        const std::string text = svg.str();
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
               std::fflush(stdout) == 0;
    }
    std::ofstream out(path, std::ios::binary);
    out << svg.str();
    return static_cast<bool>(out);
}

}  // namespace ispctl::vcam
