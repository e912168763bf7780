// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Wide-dynamic-range policy: what each level does to the SDK's local tone-mapping record, the
// automatic level's decision, and the encoding of the built-in curves.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "ispctl/ispctl.h"
#include "platform/isp_sdk.h"
#include "sensor/registers.h"

namespace ispctl::colour {

// The automatic level turns the hardware LTM off above this temperature reading (register 0x4C).
inline constexpr std::uint32_t kLtmAutoMaxReading = 76;
// The curve-mode word that selects a curve the module loaded.
inline constexpr std::uint32_t kLtmModuleCurve = 2;
inline constexpr std::uint8_t kWdrMaxLevel = 5;

enum class WdrLevel {
    Automatic,  // 0: hardware LTM on or off by the temperature reading
    Off,        // 1: hardware LTM off, curve kept
    Curve,      // 2..5: hardware LTM on with a built-in curve
    Refused,    // 6 and above: nothing written
};

constexpr WdrLevel wdr_level(std::uint8_t level) {
    if (level == 0) return WdrLevel::Automatic;
    if (level == 1) return WdrLevel::Off;
    if (level <= kWdrMaxLevel) return WdrLevel::Curve;
    return WdrLevel::Refused;
}

// The built-in curve of levels 2..5; level 4 takes the fourth table, and no level the third.
inline const unsigned short *wdr_curve(std::uint8_t level) {
    switch (level) {
    case 2:
        return sLtmMapping00;
    case 3:
        return sLtmMapping01;
    case 4:
        return sLtmMapping03;
    case 5:
        return sLtmMapping04;
    default:
        return nullptr;
    }
}

constexpr bool auto_ltm_hw_enabled(std::uint32_t reading) { return reading <= kLtmAutoMaxReading; }

// The automatic level's hardware enable: on up to the reading limit, off above it. A failed read
// (sensor::read_failed) is no reading: the hardware keeps the setting it has.
constexpr std::uint32_t auto_ltm_hw_enable(std::uint32_t reading, std::uint32_t current) {
    if (sensor::read_failed(reading)) return current;
    return auto_ltm_hw_enabled(reading) ? 1 : 0;
}

// Sets the LTM record, as read from the SDK, for a level; the automatic level's hardware enable
// comes from the reading. Fields the level does not name keep what the SDK had. Returns false for
// a refused level.
inline bool apply_wdr_level(LtmCfg &cfg, std::uint8_t level, std::uint32_t reading) {
    switch (wdr_level(level)) {
    case WdrLevel::Automatic:
        cfg.bLtmEn = 1;
        cfg.bLtmHwEn = auto_ltm_hw_enable(reading, cfg.bLtmHwEn);
        return true;
    case WdrLevel::Off:
        cfg.bLtmEn = 1;
        cfg.bLtmHwEn = 0;
        return true;
    case WdrLevel::Curve:
        cfg.bLtmEn = 1;
        cfg.u32MappingMode = kLtmModuleCurve;
        std::memcpy(cfg.u16Mapping, wdr_curve(level), sizeof cfg.u16Mapping);
        cfg.bLtmHwEn = 1;
        return true;
    case WdrLevel::Refused:
        break;
    }
    return false;
}

// A curve entry's value: a 4-bit exponent over a 12-bit mantissa.
constexpr unsigned ltm_entry_value(std::uint16_t entry) {
    return (entry & 0x0FFFu) << (entry >> 12);
}

// The product of the two gain factors as the automatic level logs it, kept within long.
constexpr long gain_product_for_log(double sensor_factor, double isp_factor) {
    const double product = sensor_factor * isp_factor;
    if (product != product) return 0;
    if (product >= static_cast<double>(LONG_MAX)) return LONG_MAX;
    if (product <= static_cast<double>(LONG_MIN)) return LONG_MIN;
    return static_cast<long>(product);
}

}  // namespace ispctl::colour
