// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The built-in test scene, drawn in code, and scenes from sRGB pictures.
#include "sim/picture/scene.h"

#include <algorithm>

#include "sim/picture/exact_math.h"

namespace sim::picture {
namespace {

// The 24-patch colour chart's published sRGB values, row by row: natural colours, the
// miscellaneous colours, the primaries and secondaries, and six greys from white to black.
constexpr std::uint8_t kChart[24][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157}, {87, 108, 67},   {133, 128, 177},
    {103, 189, 170}, {214, 126, 44},  {80, 91, 166},  {193, 90, 99},   {94, 60, 108},
    {157, 188, 64},  {224, 163, 46},  {56, 61, 150},  {70, 148, 73},   {175, 54, 60},
    {231, 199, 31},  {187, 86, 149},  {8, 133, 161},  {243, 243, 242}, {200, 200, 200},
    {160, 160, 160}, {122, 122, 121}, {85, 85, 85},   {52, 52, 52},
};

// The asymmetric mark, an F (7 rows of 5 cells): mirrored its bar is on the right, flipped its
// arms are at the bottom.
constexpr const char *kMark[7] = {"#####", "#....", "#....", "####.", "#....", "#....", "#...."};

// Luma weights (of 256) used throughout the model.
constexpr unsigned kWr = 77, kWg = 150, kWb = 29;

struct Canvas {
    unsigned w, h;
    std::vector<double> px;  // linear R, G, B
    void fill(Rect r, double red, double green, double blue) {
        for (unsigned y = r.y0; y < r.y1 && y < h; ++y)
            for (unsigned x = r.x0; x < r.x1 && x < w; ++x) {
                double *p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
                p[0] = red, p[1] = green, p[2] = blue;
            }
    }
    void fill(Rect r, double grey) { fill(r, grey, grey, grey); }
    // A rectangle in thousandths of the picture's width and height.
    Rect at(unsigned u0, unsigned v0, unsigned u1, unsigned v1) const {
        return {u0 * w / 1000, v0 * h / 1000, u1 * w / 1000, v1 * h / 1000};
    }
};

Rect inset(Rect r, unsigned parts) {  // the inner part, 1/parts of each side left off
    const unsigned dx = (r.x1 - r.x0) / parts, dy = (r.y1 - r.y0) / parts;
    return {r.x0 + dx, r.y0 + dy, r.x1 - dx, r.y1 - dy};
}

}  // namespace

double srgb_to_linear(unsigned code) {
    const double c = code / 255.0;
    return c <= 0.04045 ? c / 12.92 : exact_pow((c + 0.055) / 1.055, 2.4);
}

Scene::Scene(unsigned width, unsigned height)
    : width_(std::max(width, 16u)), height_(std::max(height, 16u)) {}

Scene Scene::built_in(unsigned width, unsigned height) {
    Scene scene(width, height);
    Canvas c{scene.width_, scene.height_, {}};
    c.px.assign(static_cast<std::size_t>(c.w) * c.h * 3, 0.18);  // a mid-grey wall

    // The bright window, sky light three times a white surface's, with its cross bars.
    const Rect window = c.at(700, 60, 970, 450);
    c.fill(window, 2.6, 2.8, 3.1);
    c.fill(c.at(830, 60, 842, 450), 0.06);
    c.fill(c.at(700, 250, 970, 262), 0.06);
    // The dark corner: a deep shadow.
    c.fill(c.at(0, 600, 120, 1000), 0.004);

    // The colour chart on its black frame, 6 x 4 patches.
    const Rect chart = c.at(150, 60, 650, 560);
    c.fill(chart, 0.03);
    const unsigned pw = (chart.x1 - chart.x0) / 6, ph = (chart.y1 - chart.y0) / 4;
    for (unsigned i = 0; i < 24; ++i) {
        const Rect cell{chart.x0 + (i % 6) * pw, chart.y0 + (i / 6) * ph,
                        chart.x0 + (i % 6 + 1) * pw, chart.y0 + (i / 6 + 1) * ph};
        const Rect patch = inset(cell, 10);
        c.fill(patch, srgb_to_linear(kChart[i][0]), srgb_to_linear(kChart[i][1]),
               srgb_to_linear(kChart[i][2]));
        if (i >= 18) scene.grey_[i - 18] = inset(patch, 5);
    }

    // The grey ramp: sRGB codes 20 to 240 in even steps.
    const Rect ramp = c.at(150, 620, 650, 720);
    const unsigned sw = (ramp.x1 - ramp.x0) / kRampSteps;
    for (unsigned i = 0; i < kRampSteps; ++i) {
        const Rect step{ramp.x0 + i * sw, ramp.y0, ramp.x0 + (i + 1) * sw, ramp.y1};
        c.fill(step, srgb_to_linear(20 + 20 * i));
        scene.ramp_[i] = inset(step, 5);
    }

    // The fine-detail zone: bands of dark lines on white, periods of 2, 3, 4, 6 and 8 pixels.
    const Rect detail = c.at(700, 520, 970, 940);
    c.fill(detail, 0.8);
    const unsigned periods[5] = {2, 3, 4, 6, 8};
    const unsigned bh = (detail.y1 - detail.y0) / 5;
    for (unsigned b = 0; b < 5; ++b)
        for (unsigned x = detail.x0; x < detail.x1; ++x)
            if ((x - detail.x0) % periods[b] < periods[b] / 2)
                c.fill({x, detail.y0 + b * bh + 2, x + 1, detail.y0 + (b + 1) * bh - 2}, 0.03);

    // The mark: a white F on a black square.
    const Rect box = c.at(20, 80, 110, 300);
    c.fill(box, 0.03);
    scene.mark_ = box;
    const unsigned mw = box.x1 - box.x0, mh = box.y1 - box.y0;
    scene.mark_mask_.assign(static_cast<std::size_t>(mw) * mh, 0);
    for (unsigned y = 0; y < mh; ++y)
        for (unsigned x = 0; x < mw; ++x) {
            // Cells of the glyph inside a margin of one cell.
            const unsigned cx = x * 7 / mw, cy = y * 9 / mh;
            const bool lit =
                cx >= 1 && cx <= 5 && cy >= 1 && cy <= 7 && kMark[cy - 1][cx - 1] == '#';
            if (lit) {
                scene.mark_mask_[static_cast<std::size_t>(y) * mw + x] = 1;
                c.fill({box.x0 + x, box.y0 + y, box.x0 + x + 1, box.y0 + y + 1}, 0.9);
            }
        }

    scene.finish(c.px);
    return scene;
}

Scene Scene::from_srgb(unsigned width, unsigned height, unsigned src_width, unsigned src_height,
                       const std::vector<std::uint8_t> &rgb) {
    Scene scene(width, height);
    double table[256];
    for (unsigned i = 0; i < 256; ++i) table[i] = srgb_to_linear(i);
    std::vector<double> px(static_cast<std::size_t>(scene.width_) * scene.height_ * 3, 0.0);
    if (src_width == 0 || src_height == 0 || rgb.size() < std::size_t{src_width} * src_height * 3) {
        scene.finish(px);
        return scene;
    }
    // Each pixel the mean of the source pixels it covers (at least the nearest one).
    for (unsigned y = 0; y < scene.height_; ++y) {
        const unsigned sy0 = static_cast<unsigned>(std::uint64_t{y} * src_height / scene.height_);
        const unsigned sy1 = std::max(sy0 + 1, static_cast<unsigned>(std::uint64_t{y + 1} *
                                                                     src_height / scene.height_));
        for (unsigned x = 0; x < scene.width_; ++x) {
            const unsigned sx0 = static_cast<unsigned>(std::uint64_t{x} * src_width / scene.width_);
            const unsigned sx1 = std::max(sx0 + 1, static_cast<unsigned>(std::uint64_t{x + 1} *
                                                                         src_width / scene.width_));
            double sum[3] = {0, 0, 0};
            for (unsigned sy = sy0; sy < sy1; ++sy)
                for (unsigned sx = sx0; sx < sx1; ++sx)
                    for (unsigned ch = 0; ch < 3; ++ch)
                        sum[ch] +=
                            table[rgb[(static_cast<std::size_t>(sy) * src_width + sx) * 3 + ch]];
            const double n = double(sy1 - sy0) * (sx1 - sx0);
            for (unsigned ch = 0; ch < 3; ++ch)
                px[(static_cast<std::size_t>(y) * scene.width_ + x) * 3 + ch] = sum[ch] / n;
        }
    }
    scene.finish(px);
    return scene;
}

// Normalises the linear picture to a mean luma of kUnit and takes its block statistics.
void Scene::finish(const std::vector<double> &linear) {
    const std::size_t n = static_cast<std::size_t>(width_) * height_;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += (kWr * linear[i * 3] + kWg * linear[i * 3 + 1] + kWb * linear[i * 3 + 2]) / 256.0;
    const double mean = sum / n;
    const double scale = mean > 0 ? kUnit / mean : 0.0;
    radiance_.resize(n * 3);
    for (std::size_t i = 0; i < n * 3; ++i)
        radiance_[i] = static_cast<std::uint16_t>(std::min(linear[i] * scale + 0.5, 65535.0));

    block_luma_.assign(static_cast<std::size_t>(blocks_x()) * blocks_y(), 0);
    std::vector<std::uint32_t> count(block_luma_.size(), 0);
    std::vector<std::uint64_t> total(block_luma_.size(), 0);
    for (unsigned y = 0; y < height_; ++y)
        for (unsigned x = 0; x < width_; ++x) {
            const std::uint16_t *p = &radiance_[(static_cast<std::size_t>(y) * width_ + x) * 3];
            const std::size_t b = static_cast<std::size_t>(y / kBlock) * blocks_x() + x / kBlock;
            total[b] += (kWr * p[0] + kWg * p[1] + kWb * p[2]) >> 8;
            ++count[b];
        }
    for (std::size_t b = 0; b < block_luma_.size(); ++b)
        block_luma_[b] = count[b] != 0 ? static_cast<std::uint32_t>(total[b] / count[b]) : 0;
}

}  // namespace sim::picture
