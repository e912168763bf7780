// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Frame statistics.
#include "sim/picture/stats.h"

#include <algorithm>
#include <cmath>

namespace sim::picture {
namespace {

// Frame-wide averages come first and need only the frame's bytes. If the scene has targets and
// matches the frame's size, the mark is then scored in all four orientations, and the best one
// decides where the grey patches and ramp steps are read. That search must therefore come before
// any region is measured.
inline int luma_of(const std::uint8_t *p) { return (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8; }

// A rectangle of the scene where the frame shows it, mirrored and flipped as given.
Rect placed(const Rect &r, unsigned w, unsigned h, bool mirrored, bool flipped) {
    // Both edges are computed from r, not o, because mirroring swaps them. With w = 100, columns
    // [10, 30) become [70, 90), still half-open.
    Rect o = r;
    if (mirrored) o.x0 = w - r.x1, o.x1 = w - r.x0;
    if (flipped) o.y0 = h - r.y1, o.y1 = h - r.y0;
    return o;
}

// How well the frame shows the mark placed so: mean luma of its lit pixels less its dark ones.
double mark_score(const Frame &f, const Scene &scene, bool mirrored, bool flipped) {
    const Rect &m = scene.mark();
    const unsigned mw = m.x1 - m.x0, mh = m.y1 - m.y0;
    double lit = 0, dark = 0;
    unsigned n_lit = 0, n_dark = 0;
    for (unsigned y = 0; y < mh; ++y)
        for (unsigned x = 0; x < mw; ++x) {
            const unsigned sx = m.x0 + x, sy = m.y0 + y;
            // For a single pixel the mirror image is width - 1 - sx: in a width of 100, column 10
            // lands on 89.
            const unsigned fx = mirrored ? f.width - 1 - sx : sx,
                           fy = flipped ? f.height - 1 - sy : sy;
            const int l = luma_of(&f.rgb[(std::size_t{fy} * f.width + fx) * 3]);
            if (scene.mark_mask()[std::size_t{y} * mw + x] != 0)
                lit += l, ++n_lit;
            else
                dark += l, ++n_dark;
        }
    return (n_lit ? lit / n_lit : 0) - (n_dark ? dark / n_dark : 0);
}

}  // namespace

FrameStats measure(const Frame &f, const Scene &scene) {
    FrameStats st;
    const std::size_t n = std::size_t{f.width} * f.height;
    // An empty frame or a short buffer gives all-zero statistics, which also keeps the divisions
    // and reads below valid.
    if (n == 0 || f.rgb.size() < n * 3) return st;
    std::uint64_t luma = 0, chroma = 0, clipped = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t *p = &f.rgb[i * 3];
        luma += luma_of(p);
        const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
        chroma += hi - lo;
        clipped += hi == 255;
    }
    st.mean_luma = double(luma) / n;
    st.chroma = double(chroma) / n;
    st.clipped = double(clipped) / n;
    if (!scene.has_targets() || scene.width() != f.width || scene.height() != f.height) return st;

    st.targets = true;
    // Lower than any possible score, since a difference of two luma means stays within -255 to
    // 255.
    double best = -1e9;
    for (int o = 0; o < 4; ++o) {
        // Bit 0 of o is the mirror and bit 1 the flip, so 3 means both. Ties keep the earlier
        // orientation: a uniform frame scores 0 four times and counts as upright.
        const double score = mark_score(f, scene, o & 1, o & 2);
        if (score > best) best = score, st.mirrored = o & 1, st.flipped = o & 2;
    }
    auto region_mean = [&](const Rect &scene_rect, double out[3]) {
        const Rect r = placed(scene_rect, f.width, f.height, st.mirrored, st.flipped);
        double sum[3] = {0, 0, 0};
        for (unsigned y = r.y0; y < r.y1; ++y)
            for (unsigned x = r.x0; x < r.x1; ++x)
                for (int c = 0; c < 3; ++c) sum[c] += f.rgb[(std::size_t{y} * f.width + x) * 3 + c];
        const double count = double(r.x1 - r.x0) * (r.y1 - r.y0);
        for (int c = 0; c < 3; ++c) out[c] = count > 0 ? sum[c] / count : 0;
    };
    for (unsigned i = 0; i < Scene::kGreyPatches; ++i) region_mean(scene.grey_patch(i), st.grey[i]);

    const Rect flat = placed(scene.flat_patch(), f.width, f.height, st.mirrored, st.flipped);
    double sum = 0, sq = 0, count = 0;
    for (unsigned y = flat.y0; y < flat.y1; ++y)
        for (unsigned x = flat.x0; x < flat.x1; ++x) {
            const double l = luma_of(&f.rgb[(std::size_t{y} * f.width + x) * 3]);
            sum += l, sq += l * l, ++count;
        }
    // Mean of squares less squared mean: lumas 100 and 104 give 10408 - 10404 = 4, so a noise of
    // 2. The clamp stops rounding from passing a tiny negative to sqrt.
    if (count > 1) st.noise = std::sqrt(std::max(0.0, sq / count - (sum / count) * (sum / count)));

    double first[3], last[3];
    region_mean(scene.ramp_step(0), first);
    region_mean(scene.ramp_step(Scene::kRampSteps - 1), last);
    // Unlike luma_of, this keeps fractions, as its inputs are region means.
    auto l = [](const double p[3]) { return (77 * p[0] + 150 * p[1] + 29 * p[2]) / 256; };
    st.ramp_spread = l(last) - l(first);
    return st;
}

}  // namespace sim::picture
