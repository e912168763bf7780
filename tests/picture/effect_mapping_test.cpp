// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The user-value mapping with its three pre-maps, checked against worked values.
#include <gtest/gtest.h>

#include "picture/effect_mapping.h"

namespace ispctl::picture {
namespace {

struct MappingCase {
    std::uint32_t value;
    std::uint8_t baseline;
    // Expected with a = v (contrast, saturation), the sharpness and the brightness pre-map.
    std::uint8_t table, sharpness, brightness;
};

class EffectMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(EffectMapping, GivesTheWorkedValue) {
    const MappingCase &c = GetParam();
    EXPECT_EQ(map_effect(c.value, c.baseline, same_value), c.table);
    EXPECT_EQ(map_effect(c.value, c.baseline, sharpness_premap), c.sharpness);
    EXPECT_EQ(map_effect(c.value, c.baseline, brightness_premap), c.brightness);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedValues, EffectMapping,
    ::testing::Values(
        // Zero and below neutral: a plain scaling, whatever the pre-map.
        MappingCase{0, 200, 0, 0, 0}, MappingCase{64, 100, 50, 50, 50},
        MappingCase{127, 255, 253, 253, 253},
        // Neutral reproduces the baseline.
        MappingCase{128, 0, 0, 0, 0}, MappingCase{128, 60, 60, 60, 60},
        MappingCase{128, 255, 255, 255, 255},
        // Just above neutral: b + ((256 - b) >> 7).
        MappingCase{129, 0, 2, 2, 2}, MappingCase{129, 1, 2, 2, 2},
        MappingCase{129, 128, 129, 129, 129}, MappingCase{129, 129, 129, 129, 129},
        MappingCase{129, 255, 255, 255, 255},
        // The top of the range.
        MappingCase{255, 0, 254, 64, 84}, MappingCase{255, 60, 254, 109, 124},
        MappingCase{255, 128, 255, 160, 170}, MappingCase{255, 255, 255, 255, 255},
        // Beyond the contract the same formulas hold, clamped at 255.
        MappingCase{300, 0, 255, 86, 112}, MappingCase{256, 200, 255, 214, 218},
        MappingCase{100000, 0, 255, 255, 255}));

TEST(EffectPreMaps, MeetTheNeutralAndTopValues) {
    EXPECT_EQ(brightness_premap(129), 129u);
    EXPECT_EQ(brightness_premap(255), 170u);
    EXPECT_EQ(sharpness_premap(129), 129u);
    EXPECT_EQ(sharpness_premap(255), 160u);
}

// Over the contract every mapping rises with the user value and meets the baseline at 128.
TEST(EffectMapping, RisesWithTheValueAndMeetsEveryBaselineAtNeutral) {
    const PreMap premaps[] = {same_value, sharpness_premap, brightness_premap};
    for (PreMap premap : premaps) {
        for (unsigned b = 0; b <= 255; ++b) {
            const auto baseline = static_cast<std::uint8_t>(b);
            ASSERT_EQ(map_effect(128, baseline, premap), baseline);
            for (std::uint32_t v = 1; v <= 255; ++v)
                ASSERT_GE(map_effect(v, baseline, premap), map_effect(v - 1, baseline, premap))
                    << "v " << v << " b " << b;
        }
    }
}

TEST(EffectTable, MapsEveryEntryAgainstItsOwnBaseline) {
    const std::uint8_t baseline[kEffectTableSize] = {0,   1,   10,  60,  100, 127,
                                                     128, 129, 200, 254, 255, 7};
    std::uint8_t out[kEffectTableSize] = {};
    map_effect_table(255, baseline, out, sharpness_premap);
    for (std::size_t i = 0; i < kEffectTableSize; ++i)
        EXPECT_EQ(out[i], map_effect(255, baseline[i], sharpness_premap)) << i;
    EXPECT_EQ(out[0], 64);
    EXPECT_EQ(out[3], 109);
}

}  // namespace
}  // namespace ispctl::picture
