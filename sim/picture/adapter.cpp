// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The adapter from the simulator's state to the picture model's snapshot.
#include "sim/picture/adapter.h"

#include <algorithm>
#include <cstring>

namespace sim::picture {
namespace {

// Byte positions in the sysinfo block of two adjacent 16-bit fields, so the width ends where the
// height begins.
constexpr std::size_t kVideoWidthOffset = 3472, kVideoHeightOffset = 3474;

// Joins two bytes with the low one first, so no aligned 16-bit read is needed: 0x80 followed by
// 0x07 gives 0x0780, which is 1920.
unsigned sysinfo_u16(std::size_t offset) {
    return sim::sysinfo_u8(offset) | unsigned(sim::sysinfo_u8(offset + 1)) << 8;
}

}  // namespace

IspSnapshot snapshot_from(const sim::State &s, unsigned capture_width, unsigned capture_height) {
    IspSnapshot p;
    p.light = s.scene_brightness;
    p.kelvin = s.scene_kelvin;
    // Night, as the host reports it, with the IR-cut filter out (the host's IR-cut value on).
    p.infrared = s.day_night_status == 1 && s.ircut_value != 0;
    p.step = s.run_steps;
    p.capture_width = capture_width;
    p.capture_height = capture_height;

    // These go over unscaled, in the units scene_luma takes: lines, and a gain where 64 is 1x. At
    // brightness 1, 50 lines and gain 128 give 1.28 * 50 * 2 = 128.
    p.intt = s.ae_info.u32Intt;
    p.total_gain = s.ae_info.u32TotalGain;
    p.metering_mode = s.ae_cfg.u08MeteringMode;
    p.metering_level = s.ae_cfg.u08MeteringLevel;
    std::copy(s.awb_gains, s.awb_gains + 3, p.wb_gains);

    p.contrast_mode = s.contrast.u32Mode;
    p.contrast_manual = s.contrast.u08Manual;
    // The snapshot's array sets the byte count here and in the copies below, so the state's table
    // must be at least as large.
    std::memcpy(p.contrast_table, s.contrast.u08Table, sizeof p.contrast_table);
    p.saturation_mode = s.saturation.u32Mode;
    p.saturation_manual = s.saturation.u08Manual;
    std::memcpy(p.saturation_table, s.saturation.u08Table, sizeof p.saturation_table);
    p.sharpness_mode = s.apc.u32Mode;
    p.sharpness_manual = s.apc.u08Manual;
    std::memcpy(p.sharpness_table1, s.apc.u08Table1, sizeof p.sharpness_table1);
    std::memcpy(p.sharpness_table2, s.apc.u08Table2, sizeof p.sharpness_table2);

    p.ltm_enable = s.ltm.bLtmEn;
    p.ltm_hw_enable = s.ltm.bLtmHwEn;
    p.ltm_mapping_mode = s.ltm.u32MappingMode;
    std::memcpy(p.ltm_curve, s.ltm.u16Mapping, sizeof p.ltm_curve);

    p.nr2d_enable = s.nr2d.bNR2DEn;
    p.nr2d_strength = s.nr2d.u08Str;
    p.nr3d_enable = s.nr3d.bNR3DEn;
    p.nr3d_strength = s.nr3d.u08Str;

    p.mirror = s.mirror != 0;
    p.flip = s.flip != 0;
    return p;
}

IspSnapshot current_snapshot() {
    unsigned w = 1920, h = 1080;
    const unsigned cw = sysinfo_u16(kVideoWidthOffset), ch = sysinfo_u16(kVideoHeightOffset);
    // The size is replaced only as a pair: a width of 1280 with a height of 0 keeps 1920x1080
    // rather than mixing the two.
    if (cw != 0 && ch != 0) w = cw, h = ch;
    return snapshot_from(sim::state(), w, h);
}

}  // namespace sim::picture
