// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulated AE engine the exposure operations drive, alone and under the running module:
// convergence on the luma target, the ceilings, manual hold, and the published total gain.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "exposure/exposure.h"
#include "sim/exposure.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

// Drives the simulated engine directly: steps() calls API_ISP_Run on the test's own thread, so the
// state can be read right after a fixed number of calls. The last test brings the module up
// instead and therefore has to poll.
class AeEngine : public test::SimTest {
protected:
    static void steps(int n) {
        for (int i = 0; i < n; ++i) API_ISP_Run();
    }
    static void send(unsigned cmd, std::uint32_t value) { API_ISP_AESendCmd(cmd, &value); }
};

// Each flag is the expected result of a comparison, so false is checked as strictly as true.
// gains_at_max stands for both gains at their ceilings together; one of them alone there still
// counts as false.
struct SceneCase {
    const char *name;
    double brightness;
    bool reaches_target;
    bool intt_at_max;
    bool gains_at_max;
};

class AeEngineScene : public AeEngine, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(AeEngineScene, SteersTowardTheLumaTargetWithinTheCeilings) {
    const SceneCase &c = GetParam();
    // Seeds the low 12 bits of the parameter word. The total gain is published from bit 12 up, and
    // the last check fails if publishing disturbs these bits.
    sim::set_param_word(sim::kTotalGainParamOffset, 0xabcu);
    sim::with_state([&](sim::State &s) {
        s.scene_brightness = c.brightness;
        s.ae_cfg.u08LumaRef = 100;
        s.ae_cfg.u16IspGainMax = 512;
        s.ae_cfg.u16SensorGainMax = 992;
    });
    steps(60);
    const sim::State s = sim::state();
    EXPECT_EQ(std::fabs(s.ae_luma - 100) <= sim::kAeLumaTolerance, c.reaches_target) << s.ae_luma;
    EXPECT_EQ(s.ae_info.u32Intt == 1939, c.intt_at_max) << s.ae_info.u32Intt;
    EXPECT_EQ(s.ae_info.u32SensorGain == 992 && s.ae_info.u32IspGain == 512, c.gains_at_max);
    EXPECT_GE(s.ae_info.u32SensorGain, 64u);
    EXPECT_GE(s.ae_info.u32IspGain, 64u);
    // Gains count in 64ths, so the product of two is shifted down by 6: with both at their
    // ceilings, 992 * 512 >> 6 = 7936. A value of 64 is a gain of one, the floor checked above.
    EXPECT_EQ(s.ae_info.u32TotalGain, (s.ae_info.u32SensorGain * s.ae_info.u32IspGain) >> 6);
    EXPECT_EQ(sim::param_word(sim::kTotalGainParamOffset), (s.ae_info.u32TotalGain << 12) | 0xabcu);
}

// Dusk and Night need the whole integration time but not all the gain. Dark misses the target with
// everything at its ceiling, while Glare misses it at the bright end.
INSTANTIATE_TEST_SUITE_P(Scenes, AeEngineScene,
                         ::testing::Values(SceneCase{"BrightDay", 1.0, true, false, false},
                                           SceneCase{"Dusk", 0.01, true, true, false},
                                           SceneCase{"Night", 0.001, true, true, false},
                                           SceneCase{"Dark", 0.00001, false, true, true},
                                           SceneCase{"Glare", 1000.0, false, false, false}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(AeEngine, DarkerSceneMeansMoreGain) {
    sim::with_state([](sim::State &s) { s.scene_brightness = 0.01; });
    steps(60);
    const std::uint32_t dim = sim::state().ae_info.u32TotalGain;
    sim::with_state([](sim::State &s) { s.scene_brightness = 0.002; });
    steps(60);
    EXPECT_GT(sim::state().ae_info.u32TotalGain, dim);
    // Keeps the comparison meaningful: the first scene must already have needed more than a gain
    // of one.
    EXPECT_GT(dim, 64u);
}

TEST_F(AeEngine, HoldsTheExposureWhenDisabledOrCommandedOff) {
    const AeInfo before = sim::state().ae_info;
    // A scene this dark would push the exposure up at once, so values that stay put show that the
    // engine is really held.
    sim::with_state([](sim::State &s) { s.scene_brightness = 0.001; });
    API_ISP_AEAlgEn(0);
    steps(10);
    EXPECT_EQ(sim::state().ae_info.u32TotalGain, before.u32TotalGain);
    EXPECT_EQ(sim::state().ae_info.u32Intt, before.u32Intt);
    API_ISP_AEAlgEn(1);
    // No run step falls between enabling the algorithm and these two commands, so the engine gets
    // no chance to adapt before both automatic parts are off.
    send(exposure::kAeCmdAutoIntt, 0);
    send(exposure::kAeCmdAutoGain, 0);
    steps(10);
    EXPECT_EQ(sim::state().ae_info.u32Intt, before.u32Intt);
    // Gains alone: the integration time stays where it was.
    send(exposure::kAeCmdAutoGain, 1);
    steps(10);
    EXPECT_EQ(sim::state().ae_info.u32Intt, before.u32Intt);
    EXPECT_GT(sim::state().ae_info.u32TotalGain, before.u32TotalGain);
    // Still published while held.
    EXPECT_EQ(sim::param_word(sim::kTotalGainParamOffset) >> 12, sim::state().ae_info.u32TotalGain);
}

TEST_F(AeEngine, CommandsShowInTheAeConfiguration) {
    send(exposure::kAeCmdLumaTarget, 90);
    send(exposure::kAeCmdMeteringMode, 3);
    const sim::State s = sim::state();
    EXPECT_EQ(s.ae_cfg.u08LumaRef, 90);
    EXPECT_EQ(s.ae_cfg.u08MeteringMode, 3);
    struct Case {
        std::uint32_t value;
        std::uint8_t level;
    };
    // The resulting level is 7 minus the value sent, floored at 0: 3 gives 4, and 100 gives 0
    // instead of wrapping.
    for (const Case c : {Case{7, 0}, Case{3, 4}, Case{0, 7}, Case{100, 0}}) {
        send(exposure::kAeCmdBacklightLevel, c.value);
        EXPECT_EQ(sim::state().ae_cfg.u08MeteringLevel, c.level) << c.value;
    }
    EXPECT_EQ(API_ISP_AESendCmd(exposure::kAeCmdLumaTarget, nullptr), -1);
    // A command without a value is refused but still journalled, with -1 in the value's place.
    EXPECT_EQ(sim::journal("API_ISP_AESendCmd").back().args, (std::vector<long long>{4, -1}));
}

// The module's manual exposure holds against the AE engine and shows in the gain readouts; the
// automatic request hands the exposure back to it.
TEST_F(AeEngine, ManualThenAutomaticUnderTheRunningModule) {
    sim::set_time_scale(20);
    sim::with_state([](sim::State &s) { s.scene_brightness = 0.001; });
    bring_up();
    const ExposureAttr manual{1, 64, 0};
    test::capture_stdout([&] { ASSERT_EQ(QV_ISP_SetExposureAttr(&manual), 0); });
    const std::size_t runs = sim::call_count("API_ISP_Run");
    // Waits for further passes of the run loop in the dark scene; an engine that ignored the
    // manual hold would have moved the gains by then.
    ASSERT_TRUE(test::eventually([&] { return sim::call_count("API_ISP_Run") > runs + 3; }));

    double sensor = 0, db = 0, total = 0;
    ASSERT_EQ(QV_ISP_GetCurSensorGain(&sensor, &db), 0);
    EXPECT_DOUBLE_EQ(sensor, 992 / 64.0);
    ASSERT_EQ(QV_ISP_GetCurTotalGain(&total, &db), 0);
    // Gain 64 splits into sensor 992 and ISP 128, and 992 * 128 >> 6 = 1984, which the getter
    // reports as 31.0.
    EXPECT_DOUBLE_EQ(total, 1984 / 64.0);
    EXPECT_EQ(sim::state().ae_info.u32Intt, exposure::shutter_intt(0, 1939, g_ispSensorFrameRate));

    const ExposureAttr automatic{0, 0, 0};
    ASSERT_EQ(QV_ISP_SetExposureAttr(&automatic), 0);
    // Read from the live configuration, so the check does not depend on which target the module
    // left there.
    const std::uint8_t target = sim::state().ae_cfg.u08LumaRef;
    sim::with_state([](sim::State &s) { s.scene_brightness = 1.0; });
    EXPECT_TRUE(test::eventually(
        [&] { return std::fabs(sim::state().ae_luma - target) <= sim::kAeLumaTolerance; }));
    ASSERT_EQ(QV_ISP_GetCurTotalGain(&total, &db), 0);
    EXPECT_LT(total, 1984 / 64.0);
}

}  // namespace
}  // namespace ispctl
