// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Wide dynamic range: what each level writes into the SDK's tone-mapping record, the automatic
// level's reading, logging and read-back, and the failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

#include "colour/wdr.h"
#include "pipeline/run_loop.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// ---- Policy ----

TEST(WdrPolicy, LevelsAndTheirCurves) {
    using colour::WdrLevel;
    EXPECT_EQ(colour::wdr_level(0), WdrLevel::Automatic);
    EXPECT_EQ(colour::wdr_level(1), WdrLevel::Off);
    // Levels 2 to 5 each load a curve. The neighbours 1 and 6 are checked on either side, so a
    // range shifted by one fails here.
    for (std::uint8_t level = 2; level <= 5; ++level)
        EXPECT_EQ(colour::wdr_level(level), WdrLevel::Curve);
    EXPECT_EQ(colour::wdr_level(6), WdrLevel::Refused);
    EXPECT_EQ(colour::wdr_level(255), WdrLevel::Refused);
    EXPECT_EQ(colour::wdr_curve(2), sLtmMapping00);
    EXPECT_EQ(colour::wdr_curve(3), sLtmMapping01);
    EXPECT_EQ(colour::wdr_curve(4), sLtmMapping03);  // the fourth table, not the third
    EXPECT_EQ(colour::wdr_curve(5), sLtmMapping04);
    // Covers all 256 values a level can hold, refused ones included. The counter is an int because
    // a std::uint8_t would wrap from 255 to 0 and the loop would never end.
    for (int level = 0; level < 256; ++level)
        EXPECT_NE(colour::wdr_curve(static_cast<std::uint8_t>(level)), sLtmMapping02);
}

// The limit is inclusive: 76 still turns the hardware on and 77 turns it off. 0x7FFFFFFF is the
// last value that is not negative as a signed 32-bit number, so it still counts as a high reading.
TEST(WdrPolicy, AutomaticLevelKeepsTheHardwareOnUpTo76) {
    EXPECT_TRUE(colour::auto_ltm_hw_enabled(0));
    EXPECT_TRUE(colour::auto_ltm_hw_enabled(76));
    EXPECT_FALSE(colour::auto_ltm_hw_enabled(77));
    EXPECT_FALSE(colour::auto_ltm_hw_enabled(0x7FFFFFFFu));
}

// A negative driver result is a failed read, not a high reading: the hardware setting stays.
TEST(WdrPolicy, AutomaticLevelAfterAFailedReadKeepsTheHardwareSetting) {
    // The second argument is the setting the SDK already holds. Each valid reading is paired with
    // the opposite of the expected answer, so merely handing that setting back would fail.
    EXPECT_EQ(colour::auto_ltm_hw_enable(76, 0), 1u);
    EXPECT_EQ(colour::auto_ltm_hw_enable(77, 1), 0u);
    EXPECT_EQ(colour::auto_ltm_hw_enable(0x7FFFFFFFu, 1), 0u);  // the largest reading
    // Read as signed 32-bit numbers these are -1, -5 and the most negative value, which lies right
    // next to the largest valid reading above. Both settings are tried for each, because the
    // answer must follow the setting.
    for (std::uint32_t failed : {0xFFFFFFFFu, 0xFFFFFFFBu, 0x80000000u}) {
        EXPECT_EQ(colour::auto_ltm_hw_enable(failed, 1), 1u) << failed;
        EXPECT_EQ(colour::auto_ltm_hw_enable(failed, 0), 0u) << failed;
    }
}

// Converting a double to an integer type that cannot hold it is undefined in C++, so the limits
// are applied before the conversion: 1e10 * 1e10 = 1e20 gives LONG_MAX, and NaN, which has no
// order, gives 0. In range the fraction is dropped: 1.5 * 1.5 = 2.25 gives 2.
TEST(WdrPolicy, GainProductForTheLogStaysWithinLong) {
    EXPECT_EQ(colour::gain_product_for_log(2.0, 3.0), 6);
    EXPECT_EQ(colour::gain_product_for_log(1.5, 1.5), 2);  // truncated
    EXPECT_EQ(colour::gain_product_for_log(0.0, 1e9), 0);
    EXPECT_EQ(colour::gain_product_for_log(1e10, 1e10), LONG_MAX);
    EXPECT_EQ(colour::gain_product_for_log(INFINITY, 1.0), LONG_MAX);
    EXPECT_EQ(colour::gain_product_for_log(NAN, 1.0), 0);
}

// ---- The setter against the simulated SDK ----

class Wdr : public test::SimTest {
protected:
    // The run flag must be 1 before a test calls the setter, which otherwise waits for it and
    // would block the test's own thread. The snapshot is taken before any write by the setter.
    void SetUp() override {
        test::SimTest::SetUp();
        gISPisRun.store(1);
        before_ = sim::state().ltm;
    }
    // The level comes first here but second in the record, which begins with the enable value.
    static int set_wdr(std::uint8_t level, std::uint8_t enable = 1) {
        const WDRAttr attr{enable, level};
        return QV_ISP_SetWDRAttr(&attr);
    }
    // Returns a copy, so a record fetched before a setter call does not show what that call wrote;
    // fetch it again afterwards.
    static LtmCfg ltm() { return sim::state().ltm; }
    static void set_sdk_hw_enable(std::uint32_t value) {
        sim::with_state([&](sim::State &s) { s.ltm.bLtmHwEn = value; });
    }
    // The record as the SDK had it with the given changes: every other byte must be as read.
    LtmCfg expected(std::uint32_t hw_enable, const unsigned short *curve = nullptr) const {
        LtmCfg cfg = before_;
        // The enable is 1 for every level that writes, Off included: Off clears only the hardware
        // enable, so level 1 gives bLtmEn 1 with bLtmHwEn 0.
        cfg.bLtmEn = 1;
        cfg.bLtmHwEn = hw_enable;
        if (curve != nullptr) {
            // Mode 2 and the table go together. Without a curve both keep what the snapshot holds.
            cfg.u32MappingMode = 2;
            std::memcpy(cfg.u16Mapping, curve, sizeof cfg.u16Mapping);
        }
        return cfg;
    }
    static void expect_record(const LtmCfg &actual, const LtmCfg &wanted) {
        // The named fields come first so that a failure says which one differs; the comparison of
        // the whole record then catches a change anywhere else in it.
        EXPECT_EQ(actual.bLtmEn, wanted.bLtmEn);
        EXPECT_EQ(actual.u32MappingMode, wanted.u32MappingMode);
        EXPECT_EQ(actual.bLtmHwEn, wanted.bLtmHwEn);
        EXPECT_EQ(std::memcmp(actual.u16Mapping, wanted.u16Mapping, sizeof actual.u16Mapping), 0);
        EXPECT_EQ(std::memcmp(&actual, &wanted, sizeof actual), 0)
            << "bytes the module does not name";
    }
    // The SDK's record at the end of SetUp: the base for expected(), and what the SDK must still
    // hold after a refused level or a failed write.
    LtmCfg before_{};
};

struct LevelCase {
    // Becomes the last part of the test's name, so GoogleTest needs it unique and made of letters,
    // digits or underscores.
    const char *name;
    std::uint8_t level;
    std::uint8_t enable;
    std::uint32_t sdk_hw_enable;  // what the SDK's record held
    // Signed, because a negative value plays the part of a failed driver read.
    int reading;                  // register 0x4C
    std::uint32_t hw_enable;      // what is written
    const unsigned short *curve;  // loaded, or null: the SDK's curve and mode kept
};

class WdrLevel : public Wdr, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(WdrLevel, WritesTheRecordForTheLevel) {
    const LevelCase &c = GetParam();
    set_sdk_hw_enable(c.sdk_hw_enable);
    before_.bLtmHwEn = c.sdk_hw_enable;
    // Set for the other levels too, where it must not count. The curve rows hold 90, which would
    // turn the hardware off at the automatic level, and the Off row holds 0, which would turn it
    // on.
    sim::set_sensor_register(0x4C, c.reading);
    EXPECT_EQ(set_wdr(c.level, c.enable), 0);
    EXPECT_EQ(sim::call_count("API_ISP_SetLtmCfg"), 1u);
    expect_record(ltm(), expected(c.hw_enable, c.curve));
}

// The rows at 76 and 77 start from the opposite hardware setting, so the decision has to change
// it, while the two failed reads start from 1 and from 0 and must keep each. The last row repeats
// Curve01 with the enable value 0 and expects the same record.
INSTANTIATE_TEST_SUITE_P(
    Levels, WdrLevel,
    ::testing::Values(LevelCase{"AutoAt76IsOn", 0, 1, 0, 76, 1, nullptr},
                      LevelCase{"AutoAt77IsOff", 0, 1, 1, 77, 0, nullptr},
                      LevelCase{"AutoFailedReadKeepsTheHardwareOn", 0, 1, 1, -1, 1, nullptr},
                      LevelCase{"AutoFailedReadKeepsTheHardwareOff", 0, 1, 0, -5, 0, nullptr},
                      LevelCase{"Off", 1, 1, 1, 0, 0, nullptr},
                      LevelCase{"Curve00", 2, 1, 0, 90, 1, sLtmMapping00},
                      LevelCase{"Curve01", 3, 1, 0, 90, 1, sLtmMapping01},
                      LevelCase{"Curve03", 4, 1, 0, 90, 1, sLtmMapping03},
                      LevelCase{"Curve04", 5, 1, 0, 90, 1, sLtmMapping04},
                      LevelCase{"EnableFlagHasNoEffect", 3, 0, 0, 0, 1, sLtmMapping01}),
    [](const ::testing::TestParamInfo<LevelCase> &param) { return std::string(param.param.name); });

TEST_F(Wdr, OnlyTheAutomaticLevelReadsTheSensorAndReadsTheRecordBack) {
    set_wdr(3);
    EXPECT_THAT(sim::own_call_names({"LogTrace"}),
                ElementsAre("API_ISP_GetLtmCfg", "API_ISP_SetLtmCfg"));
    sim::clear_journal();
    set_wdr(0);
    // The order matters at both ends: the record is read first, so that unchanged bytes can go
    // back as they were, and read again after the write, so that the log shows what the SDK holds
    // and not what was sent.
    EXPECT_THAT(sim::own_call_names({"LogTrace"}),
                ElementsAre("API_ISP_GetLtmCfg", "Sensor_Read", "Sensor_Read", "Sensor_Read",
                            "Sensor_Read", "Sensor_Read", "Sensor_Read", "QV_LOCAL_GetDayOrNight",
                            "API_ISP_GetAeInfo", "API_ISP_GetAeInfo", "API_ISP_SetLtmCfg",
                            "API_ISP_GetLtmCfg"));
}

TEST_F(Wdr, AutomaticLevelLogsItsReadingsDecisionAndReadBack) {
    // 0x4D is 77, the first reading that turns the hardware off; the second half uses 0x4C, which
    // is 76, the last that leaves it on.
    sim::set_sensor_register(0x4C, 0x4D);
    sim::with_state([](sim::State &s) {
        s.day_or_night = 1;
        // Both gains count in 64ths: 128 / 64 = 2 and 224 / 64 = 3.5, so the log shows 2 * 3.5 =
        // 7.
        s.ae_info.u32SensorGain = 128;  // 2x
        s.ae_info.u32IspGain = 224;     // 3.5x
    });
    ASSERT_EQ(set_wdr(0, 7), 0);
    EXPECT_THAT(
        sim::trace_lines(),
        ElementsAre(MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ pWDRAttr->WideDynamicEable == 7 \n"),
                    MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ pWDRAttr->WideDynamicLevel == 0 \n"),
                    MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ IspTMPInfo.u32BLC_4C   == 0x4d \n"),
                    MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ SensorXGain \\* IspXGain == 7 \n"),
                    MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ IrcutStatus == 1  SMARTLED_OFF == 0 "
                                 "SMARTLED_ON == 1\n"),
                    MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ 00000000000000000000000000000000\n"),
                    MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ ltm_cfg.bLtmEn   == 1 \n"),
                    MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ ltm_cfg.bLtmHwEn == 0 \n")));

    sim::reset();
    sim::set_sensor_register(0x4C, 0x4C);
    ASSERT_EQ(set_wdr(0), 0);
    const std::vector<std::string> lines = sim::trace_lines();
    // One line more than above, since the decision for on logs two rows of ones and the one for
    // off a single row of zeros. The assertion stops the test before the indexing below could run
    // past the end.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_THAT(lines[5], MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ 1111111111111111111111111111\n"));
    EXPECT_THAT(lines[6], MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ 1111111111111111111111111111\n"));
    EXPECT_THAT(lines[8], MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ ltm_cfg.bLtmHwEn == 1 \n"));
}

// A failing driver read: the reading is logged as the driver returned it, then the failure
// instead of a decision, and the record goes back with the hardware setting the SDK had.
TEST_F(Wdr, AutomaticLevelAfterAFailedDriverReadLogsItAndLeavesTheHardwareAsItWas) {
    // Both settings are needed: with one alone, a setter that wrote that fixed value after a
    // failed read would pass.
    for (std::uint32_t sdk_hw_enable : {0u, 1u}) {
        sim::reset();
        set_sdk_hw_enable(sdk_hw_enable);
        // 20 would turn the hardware on if it were used, so the round that starts from 0 shows
        // that the failed result is not replaced by the register's content.
        sim::set_sensor_register(0x4C, 20);
        sim::fail("Sensor_Read", -1);
        ASSERT_EQ(set_wdr(0), 0);
        EXPECT_EQ(ltm().bLtmHwEn, sdk_hw_enable);
        EXPECT_EQ(ltm().bLtmEn, 1u);
        const std::vector<std::string> lines = sim::trace_lines();
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_THAT(lines[2],
                    MatchesRegex(
                        "QV_ISP_SetWDRAttr [0-9]+ IspTMPInfo.u32BLC_4C   == 0xffffffff \n"));
        EXPECT_THAT(lines[5],
                    MatchesRegex(
                        "QV_ISP_SetWDRAttr [0-9]+ sensor temperature read failed: hardware "
                        "LTM left as it was \\(" +
                        std::to_string(sdk_hw_enable) + "\\)\n"));
        EXPECT_THAT(lines[7], MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ ltm_cfg.bLtmHwEn == " +
                                           std::to_string(sdk_hw_enable) + " \n"));
    }
}

TEST_F(Wdr, FailedGainReadingsLogAProductOfZero) {
    // The gains serve only the log, so their failure leaves the setter's result at 0.
    sim::fail("API_ISP_GetAeInfo", 3);
    EXPECT_EQ(set_wdr(0), 0);
    EXPECT_THAT(sim::trace_lines(),
                Contains(
                    MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ SensorXGain \\* IspXGain == 0 \n")));
}

// The read-back reports what the SDK holds, so a refused write shows the old values.
TEST_F(Wdr, FailedWriteAtTheAutomaticLevelIsReportedAndReadBackShowsTheSdk) {
    // 100 is above 76, so the record sent has the hardware off. The 1 in the read-back is the
    // SDK's old value, which the refused write left in place.
    sim::set_sensor_register(0x4C, 100);
    sim::fail("API_ISP_SetLtmCfg", 9);
    EXPECT_EQ(set_wdr(0), 9);
    const std::vector<std::string> lines = sim::trace_lines();
    // Guards the index below: size() is unsigned, so subtracting 2 from a shorter list would wrap
    // to a huge number.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[lines.size() - 2],
                MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ ltm_cfg.bLtmHwEn == 1 \n"));
    EXPECT_THAT(lines.back(),
                MatchesRegex("\\[QV_ISP_SetWDRAttr\\]-\\[[0-9]+\\] API_ISP_SetLtmCfg is error \n"));
}

TEST_F(Wdr, FailedWriteReturnsTheSdkResult) {
    sim::fail("API_ISP_SetLtmCfg", -22);
    EXPECT_EQ(set_wdr(2), -22);
    EXPECT_THAT(sim::trace_lines().back(),
                MatchesRegex("\\[QV_ISP_SetWDRAttr\\]-\\[[0-9]+\\] API_ISP_SetLtmCfg is error \n"));
    expect_record(ltm(), before_);
}

TEST_F(Wdr, LevelAboveFiveIsRefusedWithAMessageAndNothingWritten) {
    for (std::uint8_t level : {6, 200, 255}) {
        sim::clear_journal();
        // The result is 0 although nothing is written; the log line alone tells of the refusal.
        // The record has already been read by then, because the level is judged after that.
        EXPECT_EQ(set_wdr(level), 0);
        EXPECT_THAT(sim::own_call_names({"LogTrace"}), ElementsAre("API_ISP_GetLtmCfg"));
        EXPECT_THAT(sim::trace_lines().back(),
                    MatchesRegex("\\[QV_ISP_SetWDRAttr\\]-\\[[0-9]+\\] ltm mode is wrong \n"));
    }
    expect_record(ltm(), before_);
}

TEST_F(Wdr, NullRecordIsRefusedWithoutTouchingTheSdk) {
    EXPECT_EQ(QV_ISP_SetWDRAttr(nullptr), -1);
    EXPECT_THAT(sim::own_call_names({"LogTrace"}), IsEmpty());
    EXPECT_THAT(sim::trace_lines(),
                ElementsAre(MatchesRegex("QV_ISP_SetWDRAttr [0-9]+ NULL == pWDRAttr\n")));
}

// A curve loaded once stays in the SDK through later automatic and off levels.
TEST_F(Wdr, LaterOffAndAutomaticLevelsKeepTheLoadedCurve) {
    // Level 3 loads sLtmMapping01 and sets mode 2. Level 1 then sends back the record it read with
    // only the hardware turned off, and the reading of 20 turns it on again with the same table.
    ASSERT_EQ(set_wdr(3), 0);
    ASSERT_EQ(set_wdr(1), 0);
    LtmCfg now = ltm();
    EXPECT_EQ(now.bLtmHwEn, 0u);
    EXPECT_EQ(now.u32MappingMode, 2u);
    EXPECT_EQ(std::memcmp(now.u16Mapping, sLtmMapping01, sizeof now.u16Mapping), 0);
    sim::set_sensor_register(0x4C, 20);
    ASSERT_EQ(set_wdr(0), 0);
    now = ltm();
    EXPECT_EQ(now.bLtmHwEn, 1u);
    EXPECT_EQ(std::memcmp(now.u16Mapping, sLtmMapping01, sizeof now.u16Mapping), 0);
}

TEST_F(Wdr, SetterWaitsForTheRunLoop) {
    gISPisRun.store(0);
    // Starts at a value the setter is not expected to return, so the 0 after the join must come
    // from the call.
    std::atomic<int> rc{-100};
    std::jthread caller([&] { rc.store(set_wdr(2)); });
    // The log line shows that the caller has reached the wait; without it, the zero count below
    // could just mean that the thread had not started. EXPECT and not ASSERT, because an early
    // return would leave the flag at 0 and the jthread's destructor joining a thread that still
    // waits.
    EXPECT_TRUE(test::eventually([] { return sim::count_logs_containing("gISPisRun == 0") > 0; }));
    EXPECT_EQ(sim::call_count("API_ISP_GetLtmCfg"), 0u);
    gISPisRun.store(1);
    caller.join();
    EXPECT_EQ(rc.load(), 0);
    EXPECT_EQ(sim::call_count("API_ISP_SetLtmCfg"), 1u);
}

}  // namespace
}  // namespace ispctl
