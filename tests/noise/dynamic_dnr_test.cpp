// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Gain-scheduled temporal strength: the gain-level search, the day and night tables through the
// setter, refused levels and SDK failures, and the worker body's passes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <thread>

#include "common/stop_wait.h"
#include "noise/dynamic_dnr.h"
#include "pipeline/run_loop.h"
#include "tests/noise/noise_support.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

// Raised, the worker ends after its current pass (raised before the body is called, the body runs
// exactly one pass).
std::atomic<int> gDynamicDnrStop{0};

}  // namespace

// This suite links its own wait between passes in place of the module's, which never ends.
bool noise::dynamic_dnr_next_pass() {
    return wait_unless_stopped(noise::kDynamicDnrPeriodUs, gDynamicDnrStop);
}

namespace {

using namespace noise;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct GainCase {
    std::uint32_t total_gain;
    std::int32_t factor;
    int level;
};

TEST(DnrGainLevel, EdgesOfTheSearch) {
    const GainCase cases[] = {
        {0, 0, 0},
        {63, 0, 0},
        {64, 1, 0},
        {127, 1, 0},
        {128, 2, 1},
        {511, 7, 2},
        {512, 8, 3},
        {16383, 255, 7},
        {16384, 256, 8},
        {32768, 512, 8},
        {0xFFFFFFFFu, 67108863, 8},
    };
    for (const GainCase &c : cases) {
        SCOPED_TRACE(c.total_gain);
        EXPECT_EQ(dnr_gain_factor(c.total_gain), c.factor);
        EXPECT_EQ(dnr_gain_level(c.factor), c.level);
    }
}

// Below 256 the level is the factor's whole binary logarithm; from 256 on it stays at 8.
TEST(DnrGainLevel, IsTheBinaryLogarithmCappedAtEight) {
    for (std::int32_t q = 1; q < 2048; ++q) {
        const int want = q < 256 ? static_cast<int>(std::floor(std::log2(q))) : 8;
        ASSERT_EQ(dnr_gain_level(q), want) << "factor " << q;
    }
}

constexpr std::uint32_t kDay[kDnrLevelCount] = {26, 26, 26, 26, 26, 26, 32, 32, 32, 32};
constexpr std::uint32_t kNight[kDnrLevelCount] = {16, 16, 32, 35, 42, 42, 48, 48, 48, 48};

class DynamicDnr : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        sim::with_state([](sim::State &s) {
            s.nr3d = test::patterned<Nr3dCfg>(9);
            s.nr3d.u8MtStr = 0x7F;
        });
    }
    static std::vector<std::string> sdk_calls() { return sim::own_call_names({"LogTrace"}); }
};

// Night (1) reads the night table; day (0) and anything else reads the day table. The looked-up
// word is what reaches u8MtStr, and nothing else in the record changes.
TEST_F(DynamicDnr, WritesTheTableWordOfTheLevel) {
    ASSERT_EQ(gISPisRun.load(), 0);  // the setter does not wait for the run loop
    const Nr3dCfg before = sim::state().nr3d;
    struct Choice {
        int day_night;
        const std::uint32_t *table;
    };
    for (const Choice choice :
         {Choice{1, kNight}, Choice{0, kDay}, Choice{2, kDay}, Choice{-1, kDay}}) {
        for (int level = 0; level < kDnrLevelCount; ++level) {
            SCOPED_TRACE(testing::Message()
                         << "dayNight " << choice.day_night << " level " << level);
            ASSERT_EQ(QV_ISP_SetDynamicDNRAttr(level, choice.day_night), 0);
            Nr3dCfg want = before;
            want.u8MtStr = static_cast<std::uint16_t>(choice.table[level]);
            EXPECT_TRUE(test::same_bytes(sim::state().nr3d, want));
        }
    }
    EXPECT_THAT(sim::trace_lines(), IsEmpty());
}

TEST_F(DynamicDnr, RefusesLevelsOutsideTheTables) {
    std::size_t refused = 0;
    for (const int level : {-1, 10, 11, INT_MIN, INT_MAX}) {
        EXPECT_EQ(QV_ISP_SetDynamicDNRAttr(level, 1), -1) << level;
        const std::vector<std::string> traces = test::masked_traces();
        ASSERT_EQ(traces.size(), ++refused);
        EXPECT_EQ(traces.back(),
                  "[QV_ISP_SetDynamicDNRAttr]-[#] level is limit to [0, 10), "
                  "Current is " +
                      std::to_string(level) + "\n");
    }
    EXPECT_THAT(sdk_calls(), IsEmpty());
    EXPECT_EQ(sim::state().nr3d.u8MtStr, 0x7F);
}

TEST_F(DynamicDnr, FailedReadWritesNothingAndReturnsTheSdkResult) {
    sim::fail_once("API_ISP_GetNR3D", 4);
    EXPECT_EQ(QV_ISP_SetDynamicDNRAttr(3, 1), 4);
    EXPECT_THAT(sdk_calls(), ElementsAre("API_ISP_GetNR3D"));
    EXPECT_THAT(test::masked_traces(),
                ElementsAre("[QV_ISP_SetDynamicDNRAttr]-[#] API_ISP_GetNR3D error\n"));
}

TEST_F(DynamicDnr, FailedWriteReturnsTheSdkResult) {
    sim::fail_once("API_ISP_SetNR3D", -3);
    EXPECT_EQ(QV_ISP_SetDynamicDNRAttr(3, 1), -3);
    EXPECT_THAT(test::masked_traces(),
                ElementsAre("[QV_ISP_SetDynamicDNRAttr]-[#]API_ISP_SetNR3D is error\n"));
    EXPECT_EQ(sim::state().nr3d.u8MtStr, 0x7F);
}

// The worker body, raised stop flag first: exactly one pass on this thread.
class DynamicDnrWorker : public DynamicDnr {
protected:
    std::string one_pass() {
        gDynamicDnrStop.store(1);
        return test::capture_stdout([] { EXPECT_EQ(isp_SetDynamicDNRProc(nullptr), nullptr); });
    }
};

TEST_F(DynamicDnrWorker, PassAppliesTheLevelOfTheTotalGain) {
    sim::with_state([](sim::State &s) {
        s.ae_info.u32TotalGain = 1000;  // factor 15, level 3
        s.day_night_status = 1;
    });
    const std::string out = one_pass();
    EXPECT_EQ(sim::state().nr3d.u8MtStr, 35);
    EXPECT_THAT(sdk_calls(), ElementsAre("API_ISP_GetAeInfo", "QV_LOCAL_GetDayNightStatus",
                                         "API_ISP_GetNR3D", "API_ISP_SetNR3D"));
    const std::vector<test::Printed> printed = test::split_printed(out);
    ASSERT_EQ(printed.size(), 2u);
    for (const test::Printed &p : printed) EXPECT_EQ(p.function, "isp_SetDynamicDNRProc");
    EXPECT_EQ(printed[0].text, "AeInfo.u32TotalGain = 1000\n");
    EXPECT_EQ(printed[1].text, "[manaual][QV_ISP_SetDynamicDNRAttr]LocalLevel = 15\n");
}

// Only the status's low byte counts: 0x101 is night, 0x100 is day.
TEST_F(DynamicDnrWorker, TakesTheLowByteOfTheDayNightStatus) {
    sim::with_state([](sim::State &s) {
        s.ae_info.u32TotalGain = 16384;  // level 8
        s.day_night_status = 0x101;
    });
    one_pass();
    EXPECT_EQ(sim::state().nr3d.u8MtStr, 48);
    sim::with_state([](sim::State &s) { s.day_night_status = 0x100; });
    one_pass();
    EXPECT_EQ(sim::state().nr3d.u8MtStr, 32);
}

TEST_F(DynamicDnrWorker, FailedAeReadAppliesLevelZero) {
    sim::with_state([](sim::State &s) {
        s.ae_info.u32TotalGain = 40000;
        s.day_night_status = 1;
    });
    sim::fail_once("API_ISP_GetAeInfo", 2);
    const std::vector<std::string> texts = test::printed_texts(one_pass());
    EXPECT_THAT(texts, ElementsAre("AeInfo.u32TotalGain = 0\n",
                                   "[manaual][QV_ISP_SetDynamicDNRAttr]LocalLevel = 0\n"));
    EXPECT_THAT(test::masked_traces(), ElementsAre("isp_SetDynamicDNRProc # Get AE Info fail\n"));
    EXPECT_EQ(sim::state().nr3d.u8MtStr, 16);
}

// Left running, the body reads the gain afresh on every pass, until its stop flag is raised.
TEST_F(DynamicDnrWorker, RepeatsUntilStopped) {
    sim::set_time_scale(1000);  // 10 s between passes become 10 ms
    sim::with_state([](sim::State &s) { s.ae_info.u32TotalGain = 64; });
    gDynamicDnrStop.store(0);
    std::string out;
    std::jthread worker(
        [&] { out = test::capture_stdout([] { isp_SetDynamicDNRProc(nullptr); }); });
    EXPECT_TRUE(test::eventually([] { return sim::state().nr3d.u8MtStr == 26; }));
    sim::with_state([](sim::State &s) {
        s.ae_info.u32TotalGain = 64 * 300;
        s.day_night_status = 1;
    });
    EXPECT_TRUE(test::eventually([] { return sim::state().nr3d.u8MtStr == 48; }));
    raise_stop(gDynamicDnrStop);
    worker.join();
    EXPECT_GE(sim::call_count("API_ISP_GetAeInfo"), 2u);
    EXPECT_EQ(sim::call_count("API_ISP_GetAeInfo"), sim::call_count("API_ISP_SetNR3D"));
}

}  // namespace
}  // namespace ispctl
