// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The ISP state the picture model renders from: a plain copy of what the module set through the
// SDK (and of the scene and host state the sensor sees), filled by snapshot_from (adapter.h) from
// the simulator, or by a test directly. Nothing else reaches the model.
#pragma once

#include <cstdint>

namespace sim::picture {

struct IspSnapshot {
    // ---- Scene and host ----
    double light = 1.0;      // the scene's light level: 1 = a bright day
    unsigned kelvin = 5500;  // colour temperature of the light
    bool infrared = false;   // night with the IR-cut filter out: the IR illuminant, mono
    std::uint64_t step = 0;  // the ISP step the frame belongs to: the noise's seed
    unsigned capture_width = 1920, capture_height = 1080;  // the capture format: the aspect

    // ---- Exposure (AE information) ----
    std::uint32_t intt = 1000;        // integration time, lines
    std::uint32_t total_gain = 64;    // 64 = 1x
    std::uint8_t metering_mode = 0;   // 3 = backlight metering
    std::uint8_t metering_level = 0;  // its level, as the AE configuration holds it

    // ---- White balance: the engine's gains R, G, B (512 = 1x), automatic or manual ----
    std::uint32_t wb_gains[3] = {512, 512, 512};

    // ---- Picture: mode 1 = the 12-entry table (indexed by the gain's level), else manual ----
    std::uint32_t contrast_mode = 0;
    std::uint8_t contrast_manual = 128, contrast_table[12] = {};
    std::uint32_t saturation_mode = 0;
    std::uint8_t saturation_manual = 128, saturation_table[12] = {};
    std::uint32_t sharpness_mode = 0;
    std::uint8_t sharpness_manual = 128, sharpness_table1[12] = {}, sharpness_table2[12] = {};

    // ---- Local tone mapping ----
    std::uint32_t ltm_enable = 0, ltm_hw_enable = 0, ltm_mapping_mode = 0;  // 2 = the curve below
    std::uint16_t ltm_curve[256] = {};                                      // m x 2^e: 4096 = 1x

    // ---- Noise reduction ----
    std::uint32_t nr2d_enable = 0;
    std::uint8_t nr2d_strength = 0;  // 0..15
    std::uint32_t nr3d_enable = 0;
    std::uint8_t nr3d_strength = 0;  // 0..255

    // ---- Orientation ----
    bool mirror = false, flip = false;
};

}  // namespace sim::picture
