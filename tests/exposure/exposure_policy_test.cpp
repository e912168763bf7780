// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The exposure policy functions: the request record, the gain split, the shutter table, the
// integration-time ceiling and the backlight mappings.
#include <gtest/gtest.h>

#include <cstring>

#include "exposure/exposure.h"

namespace ispctl::exposure {
namespace {

// Checks pure functions by value: inputs go in as literals or table rows, and the results are
// compared with worked numbers, with no simulator or device state involved. The numbers share two
// fixed-point ideas: a gain of 64 means 1x, and an integration time is a count of sensor lines
// that stays between 4 and a ceiling taken from the frame height. The tables sit on the limits,
// where clamping, rounding down or integer wrap would change the answer. In this first test a mode
// of 0 becomes an auto word of 1, and a nonzero mode becomes 0.
TEST(ExposurePolicy, RequestStoresTheModeInverted) {
    struct Case {
        std::uint32_t mode, auto_word;
    };
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{7, 0}, Case{0xffffffffu, 0}}) {
        const ExposureState s = state_for_request({c.mode, 77, 9});
        EXPECT_EQ(s.autoExposure, c.auto_word) << c.mode;
        EXPECT_EQ(s.gain, 77u);
        EXPECT_EQ(s.ElectronicShutter, 9u);
    }
}

struct SplitCase {
    std::uint32_t gain;
    std::uint16_t isp_max, sensor_max;
    std::uint32_t sensor, isp, total;
};

class GainSplitTable : public ::testing::TestWithParam<SplitCase> {};

// The expected total is gain * (isp_max * sensor_max / 64) / 256, at least 64. The sensor takes as
// much as its ceiling allows and the ISP supplies the rest. For gain 64 with ceilings 512 and 992,
// the product is 7936, the total 1984, the sensor 992 and the ISP 1984 * 64 / 992 = 128.
TEST_P(GainSplitTable, SplitsWithinTheCeilings) {
    const SplitCase &c = GetParam();
    const GainSplit split = split_gain(c.gain, c.isp_max, c.sensor_max);
    EXPECT_EQ(split.sensor, c.sensor);
    EXPECT_EQ(split.isp, c.isp);
    EXPECT_EQ(split.total, c.total);
}

INSTANTIATE_TEST_SUITE_P(
    Ceilings, GainSplitTable,
    ::testing::Values(
        // ISP ceiling 512, sensor ceiling 992.
        SplitCase{0, 512, 992, 64, 64, 64}, SplitCase{1, 512, 992, 64, 64, 64},
        SplitCase{4, 512, 992, 124, 64, 124}, SplitCase{64, 512, 992, 992, 128, 1984},
        SplitCase{128, 512, 992, 992, 256, 3968}, SplitCase{255, 512, 992, 992, 510, 7905},
        // Ceilings below 1x still give 1x; zero ceilings do not divide by zero.
        SplitCase{255, 32, 32, 64, 64, 64}, SplitCase{200, 0, 0, 64, 64, 64},
        // A product of the ceilings past 2^23 and gains past 255 cap instead of wrapping.
        SplitCase{255, 4096, 4096, 4096, 4080, 261120},
        SplitCase{0x10000000, 512, 992, 992, 512, 7936}));

struct ShutterCase {
    std::uint32_t code;
    int frame_rate;
    std::uint32_t lines;
};

class ShutterTable : public ::testing::TestWithParam<ShutterCase> {};

// A frame of 1944 lines: 1939 lines of integration at most.
TEST_P(ShutterTable, ConvertsCodesToLinesForTheFrameRate) {
    const ShutterCase &c = GetParam();
    // Ties the literal 1939 used below to the real ceiling function, so a change there stops this
    // table instead of leaving it on a stale limit.
    ASSERT_EQ(intt_max_for_frame(1944), std::optional<std::uint16_t>(1939));
    // Lines are 1939 * frame_rate / divisor, rounded down and held to 4..1939. Code 1 at 25 fps
    // gives 48475 / 30 = 1615; code 0 at 30 fps gives 2326 and is capped; code 16 at 20 fps gives
    // 3 and is raised to 4.
    EXPECT_EQ(shutter_intt(c.code, 1939, c.frame_rate), c.lines);
}

INSTANTIATE_TEST_SUITE_P(FrameHeight1944, ShutterTable,
                         ::testing::Values(ShutterCase{0, 25, 1939}, ShutterCase{1, 25, 1615},
                                           ShutterCase{2, 25, 646}, ShutterCase{8, 25, 114},
                                           ShutterCase{16, 25, 4}, ShutterCase{0, 30, 1939},
                                           ShutterCase{1, 30, 1939}, ShutterCase{16, 30, 5},
                                           ShutterCase{0, 20, 1551}, ShutterCase{15, 20, 6},
                                           ShutterCase{16, 20, 4},
                                           // Before bring-up the frame rate is 0: the minimum.
                                           ShutterCase{0, 0, 4}));

TEST(ExposurePolicy, EveryShutterCodeHasItsDivisor) {
    const int expected[] = {25,  30,   75,   100,  120,  150,  250,  300,  425,
                            600, 1000, 1250, 1750, 2500, 3500, 6000, 10000};
    ASSERT_EQ(kShutterCodeCount, 17u);
    EXPECT_EQ(std::memcmp(kShutterDivisors, expected, sizeof expected), 0);
    EXPECT_TRUE(shutter_code_valid(16));
    EXPECT_FALSE(shutter_code_valid(17));
    // 1/D s of a 25 fps frame of 10000 lines is exactly 250000 / D lines.
    for (std::uint32_t code = 1; code < kShutterCodeCount; ++code)
        EXPECT_EQ(shutter_intt(code, 10000, 25),
                  static_cast<std::uint32_t>(std::max(250000 / kShutterDivisors[code], 4)))
            << code;
}

TEST(ExposurePolicy, FrameHeightGivesTheIntegrationCeiling) {
    // The ceiling is the height less five lines, and it must be at least 4. Height 9 is therefore
    // the smallest accepted, while 8 would leave 3 and yields no value.
    EXPECT_EQ(intt_max_for_frame(1125), std::optional<std::uint16_t>(1120));
    EXPECT_EQ(intt_max_for_frame(9), std::optional<std::uint16_t>(4));
    EXPECT_EQ(intt_max_for_frame(65535), std::optional<std::uint16_t>(65530));
    // Heights that would wrap below five lines, or leave less than the minimum.
    for (std::uint16_t height : {0, 4, 5, 8}) EXPECT_FALSE(intt_max_for_frame(height)) << height;
}

TEST(ExposurePolicy, KeptIntegrationTimeStaysWithinOneFrame) {
    EXPECT_EQ(kept_intt(1000, 1939), 1000u);
    EXPECT_EQ(kept_intt(5000, 1939), 1939u);
    EXPECT_EQ(kept_intt(0, 1939), 4u);
    EXPECT_EQ(kept_intt(4, 1939), 4u);
}

TEST(ExposurePolicy, ManualAeInfoIsBuiltWhole) {
    const AeInfo info = manual_ae_info({992, 128, 1984}, 1615);
    std::uint8_t bytes[sizeof(AeInfo)];
    // Comparing raw bytes also covers the members not named here: whatever follows the five
    // leading words must be zero, so no stale stack contents get through.
    std::memcpy(bytes, &info, sizeof bytes);
    const std::uint32_t head[] = {1615, 128, 6, 992, 1984};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    for (std::size_t i = sizeof head; i < sizeof bytes; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(BacklightPolicy, ControlModeFromSwitchAndLevel) {
    struct Case {
        std::uint8_t control, level;
        std::uint32_t mode;
    };
    // A nonzero control counts as on, and levels 0 to 2 then map to modes 1 to 3. A level above 2
    // gives mode 0, the same as off.
    for (const Case c : {Case{0, 0, 0}, Case{0, 2, 0}, Case{1, 0, 1}, Case{1, 1, 2}, Case{1, 2, 3},
                         Case{255, 2, 3}, Case{1, 3, 0}, Case{5, 9, 0}, Case{1, 255, 0}})
        EXPECT_EQ(blc_ctrl_mode(c.control, c.level), c.mode)
            << int(c.control) << "," << int(c.level);
    EXPECT_EQ(blc_level_value(1), 7u);
    EXPECT_EQ(blc_level_value(2), 3u);
    EXPECT_EQ(blc_level_value(3), 0u);
}

TEST(BacklightPolicy, ReportedModeBands) {
    // The counter is wider than the level type because an 8-bit counter would wrap from 255 to 0
    // and the loop would not end.
    for (unsigned level = 0; level < 256; ++level) {
        const auto l = static_cast<std::uint8_t>(level);
        const std::uint32_t expected = level <= 3 ? 1 : level <= 5 ? 2 : 3;
        ASSERT_EQ(blc_reported_mode(3, l), expected) << level;
        ASSERT_EQ(blc_reported_mode(0, l), 0u) << level;
        ASSERT_EQ(blc_reported_mode(4, l), 0u) << level;
    }
}

TEST(BacklightPolicy, LumaTargetNeverBelowZero) {
    // The target drops by 15 and stops at 0: 100 becomes 85, and 14 gives 0 where unsigned
    // arithmetic would wrap.
    EXPECT_EQ(lowered_luma_target(100), 85);
    EXPECT_EQ(lowered_luma_target(255), 240);
    EXPECT_EQ(lowered_luma_target(15), 0);
    EXPECT_EQ(lowered_luma_target(14), 0);
    EXPECT_EQ(lowered_luma_target(0), 0);
}

}  // namespace
}  // namespace ispctl::exposure
