// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The gain readouts: fixed point to factor and decibels, the total-gain bits, failing reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// Plants fixed-point gains in the simulator, reads them back through the public gain calls, and
// checks the factor (fixed / 64) and its decibels (20 * log10 of the factor). Sensor and ISP gain
// come from the AE info, while total gain comes from a word in parameter memory, so the two
// sources fail in different ways. The failure tests preload the outputs with marker values to show
// that a refused or failed read leaves them untouched.
struct GainCase {
    std::uint32_t fixed;
    double factor, db;
};

class GainReadouts : public test::SimTest, public ::testing::WithParamInterface<GainCase> {};

void expect_gain(double factor, double db, const GainCase &c) {
    EXPECT_DOUBLE_EQ(factor, c.factor);
    // Zero gain has a logarithm of minus infinity. EXPECT_NEAR cannot compare it, since the
    // difference of two infinities is NaN, so only the sign and infinity are checked.
    if (std::isinf(c.db)) {
        EXPECT_TRUE(std::isinf(db) && db < 0) << db;
    } else {
        EXPECT_NEAR(db, c.db, 1e-3);
    }
}

TEST_P(GainReadouts, ReportFactorAndDecibels) {
    const GainCase &c = GetParam();
    sim::with_state([&](sim::State &s) {
        s.ae_info.u32SensorGain = c.fixed;
        // Twice the sensor gain, so that reading the wrong field would show in the factor.
        s.ae_info.u32IspGain = c.fixed * 2;
    });
    // The gain sits above bit 11. Filling the low twelve bits with ones would disturb the factor
    // if the readout failed to drop them.
    sim::set_param_word(100, (c.fixed << 12) | 0xfffu);  // bits 0..11 do not count

    double factor = -1, db = -1;
    ASSERT_EQ(QV_ISP_GetCurSensorGain(&factor, &db), 0);
    expect_gain(factor, db, c);
    ASSERT_EQ(QV_ISP_GetCurTotalGain(&factor, &db), 0);
    expect_gain(factor, db, c);
    ASSERT_EQ(QV_ISP_GetCurIspGain(&factor, &db), 0);
    EXPECT_DOUBLE_EQ(factor, c.factor * 2);
}

INSTANTIATE_TEST_SUITE_P(Values, GainReadouts,
                         ::testing::Values(GainCase{64, 1.0, 0.0}, GainCase{128, 2.0, 6.0206},
                                           GainCase{32, 0.5, -6.0206}, GainCase{0, 0.0, -INFINITY},
                                           GainCase{6400, 100.0, 40.0}));

using GainReadoutFailures = test::SimTest;

TEST_F(GainReadoutFailures, FailedAeReadLogsOnceAndLeavesTheOutputs) {
    sim::fail("API_ISP_GetAeInfo", 4);
    double factor = 7, db = 8;
    EXPECT_EQ(QV_ISP_GetCurSensorGain(&factor, &db), 4);
    EXPECT_EQ(QV_ISP_GetCurIspGain(&factor, &db), 4);
    EXPECT_EQ(factor, 7);
    EXPECT_EQ(db, 8);
    EXPECT_THAT(sim::trace_lines(),
                ElementsAre(MatchesRegex("QV_ISP_GetCurSensorGain [0-9]+ Get AE Info fail\n"),
                            MatchesRegex("QV_ISP_GetCurIspGain [0-9]+ Get AE Info fail\n")));
}

TEST_F(GainReadoutFailures, FailedParameterMemoryLookupReturnsItsCodeSilently) {
    sim::fail_once("API_ISP_GetBinAddr", 9);
    double factor = 7, db = 8;
    EXPECT_EQ(QV_ISP_GetCurTotalGain(&factor, &db), 9);
    EXPECT_EQ(factor, 7);
    EXPECT_EQ(db, 8);
    EXPECT_TRUE(sim::logs().empty());
}

TEST_F(GainReadoutFailures, ParameterMemoryTooSmallForTheTotalGainWordIsRefused) {
    sim::set_param_word(100, 64u << 12);
    double factor = 7, db = 8;
    // The word occupies bytes 100 to 103, so a size of 103 still cuts off its last byte and 104 is
    // the first size that works.
    for (unsigned size : {0u, 100u, 103u}) {
        sim::with_state([&](sim::State &s) { s.param_size = size; });
        EXPECT_EQ(QV_ISP_GetCurTotalGain(&factor, &db), -1) << size;
    }
    EXPECT_EQ(factor, 7);
    EXPECT_EQ(db, 8);
    sim::with_state([](sim::State &s) { s.param_size = 104; });
    EXPECT_EQ(QV_ISP_GetCurTotalGain(&factor, &db), 0);
    EXPECT_EQ(factor, 1.0);
}

TEST_F(GainReadoutFailures, NullOutputsAreRefusedBeforeAnyRead) {
    double value = 3;
    EXPECT_EQ(QV_ISP_GetCurSensorGain(nullptr, &value), -1);
    EXPECT_EQ(QV_ISP_GetCurIspGain(&value, nullptr), -1);
    EXPECT_EQ(QV_ISP_GetCurTotalGain(nullptr, nullptr), -1);
    EXPECT_EQ(value, 3);
    // The empty call list proves that the pointer check comes before the SDK is touched, also when
    // just one of the two pointers is null.
    EXPECT_TRUE(sim::own_call_names().empty());
}

}  // namespace
}  // namespace ispctl
