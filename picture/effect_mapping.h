// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// How a user picture value 0..255 (128 = as tuned) rescales a tuned baseline byte, and how the
// getters report table or manual mode. Pure functions, all arithmetic unsigned 32-bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ispctl::picture {

// The effective value a used above 128, as a function of the user value.
using PreMap = std::uint32_t (*)(std::uint32_t value);

// Contrast and saturation: a is the user value itself, so 255 moves an entry 127/128 of the way
// from its baseline to 256.
constexpr std::uint32_t same_value(std::uint32_t value) { return value; }

// Brightness: 129..255 onto 129..170, so 255 moves the luma target 42/128 of the way up.
constexpr std::uint32_t brightness_premap(std::uint32_t value) {
    return (41u * value - 5289u) / 126u + 129u;
}

// Sharpness: 129..255 onto 129..160, so 255 moves an entry 32/128 of the way up.
constexpr std::uint32_t sharpness_premap(std::uint32_t value) {
    return (31u * value - 3999u) / 126u + 129u;
}

// Up to 128 the baseline is scaled down linearly towards 0; above 128 it moves towards 256 by
// the pre-mapped value; the result never exceeds 255.
constexpr std::uint8_t map_effect(std::uint32_t value, std::uint8_t baseline, PreMap premap) {
    const std::uint32_t b = baseline;
    std::uint32_t t;
    if (value <= 128u) {
        t = (b * value) >> 7;
    } else {
        const std::uint32_t a = premap(value);
        t = b + (((a - 128u) * (256u - b)) >> 7);
    }
    return static_cast<std::uint8_t>(t < 255u ? t : 255u);
}

inline constexpr std::size_t kEffectTableSize = 12;

// Maps every entry of a tuned table into out.
constexpr void map_effect_table(std::uint32_t value,
                                const std::uint8_t (&baseline)[kEffectTableSize],
                                std::uint8_t (&out)[kEffectTableSize], PreMap premap) {
    for (std::size_t i = 0; i < kEffectTableSize; ++i)
        out[i] = map_effect(value, baseline[i], premap);
}

// The SDK selects its table when the mode word is 1, its single manual value otherwise.
inline constexpr std::uint32_t kTableMode = 1;

struct EffectReport {
    std::uint32_t mode;   // 1 table, 0 manual
    std::uint32_t value;  // the last user value in table mode, the SDK's manual value otherwise
};

constexpr EffectReport report_effect(std::uint32_t mode_word, std::uint8_t manual,
                                     std::uint8_t current) {
    if (mode_word == kTableMode) return {1, current};
    return {0, manual};
}

// The user value as the module remembers it: its low 8 bits.
constexpr std::uint8_t low_byte(std::uint32_t value) {
    return static_cast<std::uint8_t>(value & 0xffu);
}

}  // namespace ispctl::picture
