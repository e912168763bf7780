// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Tuning data of the five built-in tone curves: the knots each curve passes through, as raw
// entries (4-bit exponent, 12-bit mantissa). Edit these and rerun the tool to change a curve.
#pragma once

#include <cstdint>
#include <vector>

namespace ltm {

// The raw entry for a value: exponent 2 from 4096 on, else exponent 1.
constexpr std::uint16_t raw(unsigned value) {
    return value >= 4096 ? static_cast<std::uint16_t>(0x2000 | (value / 4))
                         : static_cast<std::uint16_t>(0x1000 | (value / 2));
}

struct Knot {
    int index;
    std::uint16_t entry;  // kept exactly in the table
};

struct CurveKnots {
    const char *name;
    std::vector<Knot> knots;
};

// The rows every curve is tuned at (0, 64, 128, 160, 176, 192, 208, 224, 232, 240, 248, 255),
// plus the knots that place each curve's knee, its crossing below 4096 and its minimum.
inline const std::vector<CurveKnots> &curve_knots() {
    static const std::vector<CurveKnots> curves = {
        {"sLtmMapping00",
         {{0, 0x2531},
          {64, 0x2530},
          {128, 0x2530},
          {160, 0x252F},
          {161, raw(5304)},
          {176, 0x2527},
          {192, 0x250C},
          {208, 0x24C1},
          {224, 0x243A},
          {232, 0x2409},
          {235, raw(4094)},
          {240, 0x17E9},
          {241, raw(4046)},
          {242, raw(4044)},
          {243, raw(4046)},
          {248, 0x17ED},
          {255, 0x17FD}}},
        {"sLtmMapping01",
         {{0, 0x25B2},
          {64, 0x25B1},
          {128, 0x25B0},
          {138, raw(5824)},
          {139, raw(5820)},
          {160, 0x25AA},
          {176, 0x2594},
          {192, 0x2553},
          {208, 0x24D1},
          {224, 0x2439},
          {232, 0x2409},
          {235, raw(4094)},
          {240, 0x17E9},
          {241, raw(4046)},
          {242, raw(4044)},
          {243, raw(4046)},
          {248, 0x17EC},
          {255, 0x17FD}}},
        {"sLtmMapping02",
         {{0, 0x268C},
          {64, 0x268C},
          {117, raw(6696)},
          {118, raw(6692)},
          {128, 0x2685},
          {160, 0x2636},
          {176, 0x25BE},
          {192, 0x2527},
          {208, 0x249D},
          {224, 0x2436},
          {232, 0x240F},
          {236, raw(4092)},
          {240, 0x17DF},
          {248, 0x17AF},
          {251, raw(3916)},
          {255, 0x17C6}}},
        {"sLtmMapping03",
         {{0, 0x270B},
          {64, 0x270C},
          {128, 0x270A},
          {140, raw(7204)},
          {141, raw(7200)},
          {160, 0x26FC},
          {176, 0x26D4},
          {192, 0x265D},
          {208, 0x257F},
          {224, 0x2483},
          {232, 0x2426},
          {237, raw(4094)},
          {240, 0x17D7},
          {248, 0x17A4},
          {250, raw(3908)},
          {255, 0x17C8}}},
        {"sLtmMapping04",
         {{0, 0x271A},
          {64, 0x271A},
          {126, raw(7264)},
          {127, raw(7260)},
          {128, 0x2717},
          {160, 0x26FA},
          {176, 0x26AE},
          {192, 0x2607},
          {208, 0x251D},
          {224, 0x244D},
          {232, 0x240F},
          {235, 0x1800},
          {236, raw(4084)},
          {240, 0x17E6},
          {243, raw(4034)},
          {244, raw(4036)},
          {248, 0x17E8},
          {255, 0x17FC}}},
    };
    return curves;
}

}  // namespace ltm
