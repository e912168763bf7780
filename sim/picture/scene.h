// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// What the simulated sensor looks at: a picture of relative radiance per pixel at the preview
// size, and where its test targets lie. The built-in scene is made here in code; a scenario's own
// image (sRGB, 8 bits a channel) is linearised and scaled to the preview size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::picture {

struct Rect {
    unsigned x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

class Scene {
public:
    // The relative radiance is Q12, normalised so that the scene's mean luma is 4096: the model
    // exposes it by the sensor's mean luma (sim/light.h).
    static constexpr unsigned kUnit = 4096;
    // The local-tone statistics: mean luma of blocks of this many pixels a side.
    static constexpr unsigned kBlock = 16;
    static constexpr unsigned kGreyPatches = 6, kRampSteps = 12;

    // The built-in test scene at width x height.
    static Scene built_in(unsigned width, unsigned height);
    // An sRGB picture (rows of R, G, B bytes), linearised and scaled to width x height. It has no
    // test targets.
    static Scene from_srgb(unsigned width, unsigned height, unsigned src_width, unsigned src_height,
                           const std::vector<std::uint8_t> &rgb);

    unsigned width() const { return width_; }
    unsigned height() const { return height_; }
    // R, G, B of each pixel, row by row.
    const std::vector<std::uint16_t> &radiance() const { return radiance_; }
    // Mean luma of each block, blocks_x() x blocks_y(), row by row, in the radiance's unit.
    const std::vector<std::uint32_t> &block_luma() const { return block_luma_; }
    unsigned blocks_x() const { return (width_ + kBlock - 1) / kBlock; }
    unsigned blocks_y() const { return (height_ + kBlock - 1) / kBlock; }

    // The test targets (empty rectangles in a scene without them), as the sensor sees them:
    // before the picture is mirrored or flipped.
    bool has_targets() const { return !grey_[0].empty(); }
    // The chart's grey patches, white to black; their inner parts, for measuring.
    const Rect &grey_patch(unsigned i) const { return grey_[i]; }
    // The flat patch on which noise is measured (the chart's middle grey).
    const Rect &flat_patch() const { return grey_[3]; }
    const Rect &ramp_step(unsigned i) const { return ramp_[i]; }
    // The asymmetric mark: its box and, for each pixel of it row by row, whether it is lit.
    const Rect &mark() const { return mark_; }
    const std::vector<std::uint8_t> &mark_mask() const { return mark_mask_; }

private:
    Scene(unsigned width, unsigned height);
    void finish(const std::vector<double> &linear);

    unsigned width_, height_;
    std::vector<std::uint16_t> radiance_;
    std::vector<std::uint32_t> block_luma_;
    Rect grey_[kGreyPatches];
    Rect ramp_[kRampSteps];
    Rect mark_;
    std::vector<std::uint8_t> mark_mask_;
};

// sRGB code 0..255 to linear light 0..1 (exact on every ABI).
double srgb_to_linear(unsigned code);

}  // namespace sim::picture
