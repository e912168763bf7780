// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Generates the module's five built-in tone curves (colour/ltm_curves.cpp) from the knots in
// knots.h, and draws them as an SVG picture with each curve's knee and minimum marked.
//
// Between its knots a curve follows a monotone cubic (Fritsch-Carlson) interpolation of the
// decoded values, so it never overshoots a knot: flat stays flat, falls fall, and a minimum set
// by a knot stays the minimum. Only + - * / are used, so every build of the tool writes the
// same tables.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "knots.h"

namespace {

constexpr int kEntries = 256;
constexpr unsigned kExponentBoundary = 4096;

unsigned decode(std::uint16_t entry) { return (entry & 0x0FFFu) << (entry >> 12); }

// Rounds a value to the nearest the encoding can hold: a multiple of 4 from 4096 on, else even.
std::uint16_t encode(double value) {
    if (value >= kExponentBoundary) {
        const double mantissa = std::floor(value / 4.0 + 0.5);
        return static_cast<std::uint16_t>(0x2000 | static_cast<unsigned>(mantissa));
    }
    double mantissa = std::floor(value / 2.0 + 0.5);
    if (mantissa > 2047) mantissa = 2047;
    if (mantissa < 0) mantissa = 0;
    return static_cast<std::uint16_t>(0x1000 | static_cast<unsigned>(mantissa));
}

int sign(double x) { return (x > 0) - (x < 0); }

// Monotone piecewise-cubic interpolation through the knots, sampled at every index.
std::vector<double> interpolate(const std::vector<ltm::Knot> &knots) {
    const std::size_t n = knots.size();
    std::vector<double> x(n), y(n), h(n - 1), delta(n - 1), d(n);
    for (std::size_t k = 0; k < n; ++k) {
        x[k] = knots[k].index;
        y[k] = decode(knots[k].entry);
    }
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h[k] = x[k + 1] - x[k];
        delta[k] = (y[k + 1] - y[k]) / h[k];
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
        if (sign(delta[k - 1]) * sign(delta[k]) <= 0) {
            d[k] = 0;
        } else {
            const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
            d[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k]);
        }
    }
    // Ends: the three-point estimate, kept from overshooting.
    auto end_slope = [](double h0, double h1, double d0, double d1) {
        double s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (sign(s) != sign(d0)) return 0.0;
        if (sign(d0) != sign(d1) && std::fabs(s) > std::fabs(3 * d0)) return 3 * d0;
        return s;
    };
    d[0] = end_slope(h[0], h[1], delta[0], delta[1]);
    d[n - 1] = end_slope(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);

    std::vector<double> values(kEntries);
    std::size_t k = 0;
    for (int i = 0; i < kEntries; ++i) {
        while (k + 2 < n && i > knots[k + 1].index) ++k;
        const double t = (i - x[k]) / h[k];
        const double t2 = t * t, t3 = t2 * t;
        values[i] = (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h[k] * d[k] +
                    (-2 * t3 + 3 * t2) * y[k + 1] + (t3 - t2) * h[k] * d[k + 1];
    }
    return values;
}

struct Curve {
    std::string name;
    std::vector<std::uint16_t> entries;
    std::vector<unsigned> values;
    unsigned plateau_low, plateau_high;  // over indices 0..63
    int knee;                            // first index more than 8 below entry 0
    int first_below_4096;
    int min_index;  // first index of the minimum
    unsigned min_value;
};

Curve build(const ltm::CurveKnots &shape) {
    Curve curve{shape.name, {}, {}, 0, 0, -1, -1, 0, 0};
    const std::vector<double> smooth = interpolate(shape.knots);
    curve.entries.resize(kEntries);
    for (int i = 0; i < kEntries; ++i) curve.entries[i] = encode(smooth[i]);
    for (const ltm::Knot &knot : shape.knots) curve.entries[knot.index] = knot.entry;
    for (std::uint16_t entry : curve.entries) curve.values.push_back(decode(entry));

    const std::vector<unsigned> &v = curve.values;
    curve.plateau_low = curve.plateau_high = v[0];
    for (int i = 0; i < 64; ++i) {
        if (v[i] < curve.plateau_low) curve.plateau_low = v[i];
        if (v[i] > curve.plateau_high) curve.plateau_high = v[i];
    }
    for (int i = 0; i < kEntries; ++i) {
        if (curve.knee < 0 && v[i] + 8 < v[0]) curve.knee = i;
        if (curve.first_below_4096 < 0 && v[i] < kExponentBoundary) curve.first_below_4096 = i;
    }
    curve.min_index = 0;
    for (int i = 1; i < kEntries; ++i)
        if (v[i] < v[curve.min_index]) curve.min_index = i;
    curve.min_value = v[curve.min_index];
    return curve;
}

bool write_table(const char *path, const std::vector<Curve> &curves) {
    FILE *out = std::fopen(path, "w");
    if (out == nullptr) return false;
    std::fprintf(out,
                 "// SPDX-License-Identifier: Apache-2.0\n"
                 "// Copyright 2026 The ispctl authors\n"
                 "// The five built-in tone curves of the wide-dynamic-range levels. Generated by\n"
                 "// tools/ltm-curves from its knots; do not edit by hand, rerun the tool.\n"
                 "// Each entry is a 4-bit exponent e and a 12-bit mantissa m, worth m << e.\n"
                 "#include \"ispctl/ispctl.h\"\n");
    for (const Curve &curve : curves) {
        std::fprintf(out, "\nunsigned short %s[256] = {", curve.name.c_str());
        for (int i = 0; i < kEntries; ++i)
            std::fprintf(out, "%s0x%04X,", i % 8 == 0 ? "\n    " : " ", curve.entries[i]);
        std::fprintf(out, "\n};\n");
    }
    return std::fclose(out) == 0;
}

// The picture's size and scales.
constexpr double kWidth = 1040, kHeight = 600;
constexpr double kLeft = 70, kRight = 270, kTop = 40, kBottom = 50;
constexpr double kYMin = 3800, kYMax = 7400;
const char *const kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd"};
double px(double index) { return kLeft + index * (kWidth - kLeft - kRight) / 255.0; }
double py(double value) {
    return kTop + (kYMax - value) * (kHeight - kTop - kBottom) / (kYMax - kYMin);
}

// Grid and axes.
void write_svg_axes(FILE *out) {
    for (int value = 3800; value <= 7400; value += 400) {
        std::fprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\"/>\n",
                     px(0), py(value), px(255), py(value), value == 4096 ? "#999" : "#e5e5e5");
        std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%d</text>\n", px(0) - 6,
                     py(value) + 4, value);
    }
    std::fprintf(out,
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#999\" "
                 "stroke-dasharray=\"4 3\"/>\n<text x=\"%.1f\" y=\"%.1f\" fill=\"#666\">4096"
                 "</text>\n",
                 px(0), py(4096), px(255), py(4096), px(255) + 4, py(4096) + 4);
    for (int index = 0; index <= 256; index += 32) {
        const int shown = index > 255 ? 255 : index;
        std::fprintf(out,
                     "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e5e5e5\"/>\n"
                     "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%d</text>\n",
                     px(shown), py(kYMax), px(shown), py(kYMin), px(shown), py(kYMin) + 18, shown);
    }
    std::fprintf(out,
                 "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
                 "stroke=\"#333\"/>\n",
                 px(0), py(kYMax), px(255) - px(0), py(kYMin) - py(kYMax));
    std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">index</text>\n",
                 (px(0) + px(255)) / 2, kHeight - 10);
}

// Curve c: its polyline, knee and minimum, and its entry in the legend.
void write_svg_curve(FILE *out, const Curve &curve, std::size_t c) {
    std::fprintf(out, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"",
                 kColours[c]);
    for (int i = 0; i < kEntries; ++i)
        std::fprintf(out, "%s%.1f,%.1f", i == 0 ? "" : " ", px(i), py(curve.values[i]));
    std::fprintf(out, "\"/>\n");
    std::fprintf(out,
                 "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4\" fill=\"none\" stroke=\"%s\" "
                 "stroke-width=\"1.5\"/>\n",
                 px(curve.knee), py(curve.values[curve.knee]), kColours[c]);
    std::fprintf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"7\" height=\"7\" fill=\"%s\"/>\n",
                 px(curve.min_index) - 3.5, py(curve.min_value) - 3.5, kColours[c]);
    const double ly = kTop + 10 + 62.0 * static_cast<double>(c);
    std::fprintf(out,
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
                 "stroke-width=\"3\"/>\n<text x=\"%.1f\" y=\"%.1f\">%s</text>\n",
                 kWidth - kRight + 24, ly, kWidth - kRight + 44, ly, kColours[c],
                 kWidth - kRight + 50, ly + 4, curve.name.c_str());
    std::fprintf(out,
                 "<text x=\"%.1f\" y=\"%.1f\" fill=\"#555\">knee %d, below 4096 at %d</text>\n"
                 "<text x=\"%.1f\" y=\"%.1f\" fill=\"#555\">min %u at %d, end %u</text>\n",
                 kWidth - kRight + 24, ly + 20, curve.knee, curve.first_below_4096,
                 kWidth - kRight + 24, ly + 36, curve.min_value, curve.min_index,
                 curve.values[255]);
}

// The picture: decoded value against index, one polyline per curve, the knee as a circle and
// the minimum as a square.
bool write_svg(const char *path, const std::vector<Curve> &curves) {
    FILE *out = std::fopen(path, "w");
    if (out == nullptr) return false;
    std::fprintf(out,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                 "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
                 kWidth, kHeight, kWidth, kHeight);
    std::fprintf(out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    std::fprintf(out,
                 "<text x=\"%.1f\" y=\"24\" font-size=\"15\">Built-in tone curves: decoded "
                 "value against index</text>\n",
                 kLeft);
    write_svg_axes(out);
    for (std::size_t c = 0; c < curves.size(); ++c) write_svg_curve(out, curves[c], c);
    // The legend's key to the marks.
    const double ky = kTop + 10 + 62.0 * 5;
    std::fprintf(out,
                 "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4\" fill=\"none\" stroke=\"#333\" "
                 "stroke-width=\"1.5\"/>\n<text x=\"%.1f\" y=\"%.1f\">knee</text>\n"
                 "<rect x=\"%.1f\" y=\"%.1f\" width=\"7\" height=\"7\" fill=\"#333\"/>\n"
                 "<text x=\"%.1f\" y=\"%.1f\">minimum</text>\n",
                 kWidth - kRight + 30, ky, kWidth - kRight + 42, ky + 4, kWidth - kRight + 26.5,
                 ky + 16.5, kWidth - kRight + 42, ky + 24);
    std::fprintf(out, "</svg>\n");
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <tables.cpp> <picture.svg>\n", argv[0]);
        return 2;
    }
    std::vector<Curve> curves;
    for (const ltm::CurveKnots &shape : ltm::curve_knots()) curves.push_back(build(shape));
    if (!write_table(argv[1], curves)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (!write_svg(argv[2], curves)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    for (const Curve &curve : curves)
        std::printf("%s: plateau %u..%u, knee %d, below 4096 at %d, minimum %u at %d, end %u\n",
                    curve.name.c_str(), curve.plateau_low, curve.plateau_high, curve.knee,
                    curve.first_below_4096, curve.min_value, curve.min_index, curve.values[255]);
    return 0;
}
