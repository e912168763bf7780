// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Gains in the SDK's fixed point (64 = 1x) as factors and decibels.
#pragma once

#include <cmath>
#include <cstdint>

namespace ispctl::exposure {

// The SDK's fixed-point unity gain: 64 = 1x, for sensor, ISP and total gains alike.
inline constexpr std::uint32_t kUnityGain = 64;

struct Gain {
    double factor;  // 1.0 = unity
    double db;      // 20 log10(factor); minus infinity for a gain of 0
};

inline Gain gain_from_fixed(std::uint32_t fixed) {
    const double factor = static_cast<double>(fixed) / static_cast<double>(kUnityGain);
    return {factor, 20.0 * std::log10(factor)};
}

// Bits 12..31 of the parameter-memory word at byte 100 hold the total gain.
inline constexpr unsigned kTotalGainParamOffset = 100;
inline constexpr unsigned kTotalGainShift = 12;

}  // namespace ispctl::exposure
