// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The reference picture model: a typical ISP pipeline driven by the state the module set, not the
// SoC's own ISP. render() turns a snapshot and a scene into an 8-bit RGB frame at the preview
// size. The per-pixel work is integer arithmetic and tables built from the four basic operations,
// so that a frame is the same bytes on every ABI and at every speed.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/picture/scene.h"
#include "sim/picture/snapshot.h"

namespace sim::picture {

// The preview's height; its width follows the capture's aspect (even, 160..1280).
inline constexpr unsigned kPreviewHeight = 360;
struct Size {
    unsigned width = 0, height = 0;
};
Size preview_size(unsigned capture_width, unsigned capture_height);

// The stages, for tests that switch one off to see that their check notices it. A frame of the
// model always has every stage on.
enum Stage : unsigned {
    kExposure = 1u << 0,      // integration time and gains (else a fixed exposure)
    kSensorNoise = 1u << 1,   // shot and read noise
    kWhiteBalance = 1u << 2,  // the AWB engine's gains
    kSaturation = 1u << 3,    // colour correction and saturation
    kLocalTone = 1u << 4,     // the loaded tone curve and backlight, by local luma
    kContrast = 1u << 5,      // the contrast value around mid-grey
    kSharpness = 1u << 6,     // unsharp mask
    kNr2d = 1u << 7,          // spatial smoothing
    kNr3d = 1u << 8,          // temporal blend
    kNightMono = 1u << 9,     // colour off under the IR illuminant
    kOrientation = 1u << 10,  // mirror and flip
    kAllStages = (1u << 11) - 1,
};

struct Frame {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // R, G, B of each pixel, row by row
};

// What the sensor delivered for a frame: the mean luma of its raw signal, in the AE's units
// (0..255), measured on the pixels. It is the AE's luma (sim/light.h) where nothing clips.
struct RenderInfo {
    double sensor_luma = 0;
};

// Renders the snapshot's frame of the scene into frame (resized to the scene's size, which should
// be preview_size of the snapshot's capture).
RenderInfo render(const IspSnapshot &state, const Scene &scene, Frame &frame,
                  unsigned stages = kAllStages);

// The index 0..11 of the gain's level into the picture tables: one per half stop from 1x.
unsigned gain_level(std::uint32_t total_gain);

// The raw white (R, G, B relative to green) of Planckian light at kelvin, as the sensor sees it
// against its neutral point at 5000 K.
void illuminant(unsigned kelvin, double rgb[3]);

}  // namespace sim::picture
