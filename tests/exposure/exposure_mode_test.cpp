// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Automatic and manual exposure at the module's boundary: the command sequences, the AeInfo
// handed to the SDK, the integration time sent to the sensor, the stored request, the stdout
// line, out-of-range shutter codes and failing reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "exposure/exposure.h"
#include "pipeline/run_loop.h"
#include "tests/exposure/transcript.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using exposure::ExposureState;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Fixes the inputs that the expected numbers rest on: 25 frames per second, gain ceilings of 992
// and 512, and a frame of 1944 lines, which gives an integration ceiling of 1939. The frame rate
// is a global that some tests change, so it is set again before each test. gISPisRun is raised to
// let the setter through its run wait.
class ExposureMode : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        gISPisRun.store(1);
        g_ispSensorFrameRate = 25;
        sim::with_state([](sim::State &s) {
            s.ae_cfg.u16IspGainMax = 512;
            s.ae_cfg.u16SensorGainMax = 992;
            s.vi_attr.u16FrameHeight = 1944;
            s.ae_info.u32Intt = 700;
        });
    }
    // Applies a request and keeps what it printed.
    int set(std::uint32_t mode, std::uint32_t gain, std::uint32_t shutter) {
        const ExposureAttr attr{mode, gain, shutter};
        // Stays -2 if the call never assigns it. printed_ is replaced on each call, so it holds
        // the output of the latest request alone.
        int rc = -2;
        printed_ =
            test::printed_texts(test::capture_stdout([&] { rc = QV_ISP_SetExposureAttr(&attr); }));
        return rc;
    }
    static ExposureState stored() {
        // Starts from 9s, so a getter that returned 0 without filling the state would not match an
        // expected request.
        ExposureState state{9, 9, 9};
        EXPECT_EQ(QV_ISP_GetExposureAttr(&state), 0);
        return state;
    }
    static bool automatic_exposure_on() {
        const sim::State s = sim::state();
        // The engine must be enabled and both automatic parts on; an enabled engine with either
        // one off would still hold part of the exposure.
        return s.ae_enabled && s.ae_auto_intt && s.ae_auto_gain;
    }
    std::vector<std::string> printed_;
};

// Compares all three fields, with autoExposure as the getter gives it: 1 for automatic, the
// reverse of the mode in the request.
MATCHER_P3(IsState, autoExposure, gain, shutter, "") {
    return arg.autoExposure == autoExposure && arg.gain == gain && arg.ElectronicShutter == shutter;
}

TEST_F(ExposureMode, GetterReportsAutomaticBeforeAnyRequest) {
    EXPECT_THAT(stored(), IsState(1u, 0u, 0u));
    // A null pointer is accepted with 0 here, whereas QV_ISP_GetBLCAttr answers -1.
    EXPECT_EQ(QV_ISP_GetExposureAttr(nullptr), 0);
    EXPECT_THAT(sim::own_call_names(), IsEmpty());
}

struct ModeCase {
    const char *name;
    std::uint32_t mode;
    std::uint32_t auto_word;
};

class ExposureModeWord : public ExposureMode, public ::testing::WithParamInterface<ModeCase> {};

// Mode 0 reads back as 1, and both 1 and 7 read back as 0. The gain and shutter are stored even
// for an automatic request, which does not apply them.
TEST_P(ExposureModeWord, GetterReportsTheModeInverted) {
    const ModeCase &c = GetParam();
    ASSERT_EQ(set(c.mode, 40, 3), 0);
    EXPECT_THAT(stored(), IsState(c.auto_word, 40u, 3u));
    EXPECT_EQ(automatic_exposure_on(), c.auto_word == 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExposureModeWord,
                         ::testing::Values(ModeCase{"Automatic", 0, 1}, ModeCase{"Manual1", 1, 0},
                                           ModeCase{"Manual7", 7, 0}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(ExposureMode, AutomaticHandsExposureToTheAeLoop) {
    // Starts from manual exposure so that the automatic request has something to undo, then clears
    // the journal to leave only the second request in the transcript.
    ASSERT_EQ(set(1, 64, 1), 0);
    sim::clear_journal();
    ASSERT_EQ(set(0, 200, 16), 0);
    EXPECT_THAT(test::transcript(),
                ElementsAre("QV_ISP_SetExposureAttr: pExposureAttr->gain  == 200",
                            "QV_ISP_SetExposureAttr: pExposureAttr->ElectronicShutter 16",
                            "API_ISP_AESendCmd(1,1)", "API_ISP_AESendCmd(2,1)",
                            "API_ISP_AEAlgEn(1)"));
    EXPECT_THAT(printed_, IsEmpty());
    EXPECT_TRUE(automatic_exposure_on());
}

TEST_F(ExposureMode, ManualSendsTheSplitGainsAndShutterTime) {
    sim::with_state([](sim::State &s) {
        // Puts stale bytes into the part of the SDK's record behind the five leading words, so the
        // check below can tell a zeroed record from one that was read back and modified.
        std::memset(s.ae_info.reserved20, 0xa5, sizeof s.ae_info.reserved20);
    });
    ASSERT_EQ(set(1, 64, 1), 0);
    // The engine is switched off before anything is read or computed, so it cannot move the
    // exposure meanwhile. The SDK receives the new AeInfo before the sensor receives the matching
    // integration time.
    EXPECT_THAT(test::transcript(),
                ElementsAre("QV_ISP_SetExposureAttr: pExposureAttr->gain  == 64",
                            "QV_ISP_SetExposureAttr: pExposureAttr->ElectronicShutter 1",
                            "API_ISP_AEAlgEn(0)", "API_ISP_GetAeCfg()", "API_ISP_AESendCmd(1,0)",
                            "API_ISP_AESendCmd(2,0)", "API_ISP_GetViAttr()",
                            "API_ISP_SetSensorFrameRate(1)", "API_ISP_SetAeInfo()",
                            "SetSensorInttExt(1615)"));
    EXPECT_THAT(printed_, ElementsAre("ae_cfg.u16InttMax = 1939   ae_info.u32Intt = 1615 ...\n"));

    const sim::State s = sim::state();
    std::uint8_t bytes[sizeof(AeInfo)];
    std::memcpy(bytes, &s.ae_info, sizeof bytes);
    // In record order: integration time, ISP gain, u32Word8, sensor gain and total gain. Shutter
    // code 1 gives 1615 of the 1939 lines at 25 frames per second, and the total is 992 * 128 >> 6
    // = 1984.
    const std::uint32_t head[] = {1615, 128, 6, 992, 1984};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    for (std::size_t i = sizeof head; i < sizeof bytes; ++i) ASSERT_EQ(bytes[i], 0) << i;
    // The recomputed ceiling stays local: the SDK's AE configuration is not written.
    EXPECT_EQ(sim::call_count("API_ISP_SetAeCfg"), 0u);
    EXPECT_EQ(s.sensor_frame_rate_mode, 1);
    EXPECT_THAT(stored(), IsState(0u, 64u, 1u));
}

// The first four numbers are inputs; sensor, isp and intt are what must reach the SDK, with gains
// in 64ths and the time in lines.
struct ManualCase {
    const char *name;
    int frame_rate;
    std::uint16_t frame_height;
    std::uint32_t gain, shutter;
    std::uint32_t sensor, isp, intt;
};

class ManualExposure : public ExposureMode, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(ManualExposure, AppliesGainsAndLines) {
    const ManualCase &c = GetParam();
    g_ispSensorFrameRate = c.frame_rate;
    sim::with_state([&](sim::State &s) { s.vi_attr.u16FrameHeight = c.frame_height; });
    // Mode 3 serves as another nonzero mode, which is manual just like 1.
    ASSERT_EQ(set(3, c.gain, c.shutter), 0);
    const AeInfo ae = sim::state().ae_info;
    EXPECT_EQ(ae.u32SensorGain, c.sensor);
    EXPECT_EQ(ae.u32IspGain, c.isp);
    EXPECT_EQ(ae.u32TotalGain, (c.sensor * c.isp) >> 6);
    EXPECT_EQ(ae.u32Intt, c.intt);
    const auto sensor = sim::journal("SetSensorInttExt");
    // The sensor is told exactly once, and with the same time that the SDK was given.
    ASSERT_EQ(sensor.size(), 1u);
    EXPECT_EQ(sensor[0].args, std::vector<long long>{c.intt});
}

// With these ceilings the total comes to 31 times the gain code, and never below 64. Code 4 gives
// 124, which the sensor supplies alone while the ISP stays at 64; code 255 gives 7905, so the
// sensor stops at 992 and the ISP supplies 510. Codes 0 and 1 fall under the floor and become 64.
// Shutter code 16 takes 4 lines at 25 frames per second and 5 at 30; at 20 the minimum of 4
// applies. Code 0 at 30 is held to the ceiling of 1939.
INSTANTIATE_TEST_SUITE_P(
    Table, ManualExposure,
    ::testing::Values(ManualCase{"Fps25Code0", 25, 1944, 0, 0, 64, 64, 1939},
                      ManualCase{"Fps25Code16", 25, 1944, 4, 16, 124, 64, 4},
                      ManualCase{"Fps30Code0Capped", 30, 1944, 128, 0, 992, 256, 1939},
                      ManualCase{"Fps30Code16", 30, 1944, 255, 16, 992, 510, 5},
                      ManualCase{"Fps20Code16Minimum", 20, 1944, 1, 16, 64, 64, 4},
                      ManualCase{"Fps30Frame1125", 30, 1125, 64, 2, 992, 128, 448}),
    [](const auto &param) { return std::string(param.param.name); });

struct IllegalShutterCase {
    const char *name;
    std::uint32_t current_intt;  // what the SDK applies when the request arrives
    std::uint32_t intt;          // what the request leaves applied
    bool sensor_told;
};

class IllegalShutter : public ExposureMode,
                       public ::testing::WithParamInterface<IllegalShutterCase> {};

// No time of its own: the gains as computed and the integration time in use, kept within a frame.
TEST_P(IllegalShutter, KeepsTheIntegrationTimeInUse) {
    const IllegalShutterCase &c = GetParam();
    sim::with_state([&](sim::State &s) { s.ae_info.u32Intt = c.current_intt; });
    // Shutter code 16 is still accepted in the table above; 17 is the first one past it.
    ASSERT_EQ(set(1, 64, 17), 0);
    EXPECT_THAT(printed_, ElementsAre("ShutterSpeedIll...\n",
                                      "ae_cfg.u16InttMax = 1939   ae_info.u32Intt = " +
                                          std::to_string(c.intt) + " ...\n"));
    const AeInfo ae = sim::state().ae_info;
    EXPECT_EQ(ae.u32Intt, c.intt);
    EXPECT_EQ(ae.u32SensorGain, 992u);
    EXPECT_EQ(ae.u32IspGain, 128u);
    EXPECT_EQ(ae.u32Word8, 6u);
    // The sensor hears about the time only if keeping it within the limits changed it. At 700 it
    // already has the right value.
    EXPECT_EQ(sim::call_count("SetSensorInttExt"), c.sensor_told ? 1u : 0u);
    if (c.sensor_told) {
        EXPECT_EQ(sim::journal("SetSensorInttExt")[0].args[0], c.intt);
    }
    // An illegal shutter code is not a failed request: exposure stays manual, and the code is
    // stored as it was given.
    EXPECT_FALSE(sim::state().ae_enabled);
    EXPECT_THAT(stored(), IsState(0u, 64u, 17u));
}

// The limits are the same as for a legal code: 5000 comes down to the ceiling of 1939, and 0 goes
// up to the minimum of 4.
INSTANTIATE_TEST_SUITE_P(Codes, IllegalShutter,
                         ::testing::Values(IllegalShutterCase{"InUse", 700, 700, false},
                                           IllegalShutterCase{"LongerThanAFrame", 5000, 1939, true},
                                           IllegalShutterCase{"Zero", 0, 4, true}),
                         [](const auto &param) { return std::string(param.param.name); });

// A null fn means that no read fails and the frame height alone makes the request impossible. The
// code is also what the setter must return.
struct FailedReadCase {
    const char *name;
    const char *fn;  // the read that fails
    int code;
    std::uint32_t shutter;
    std::uint16_t frame_height = 1944;
};

class ManualExposureFallback : public ExposureMode,
                               public ::testing::WithParamInterface<FailedReadCase> {};

// A manual request that cannot be applied leaves automatic exposure on, the previous request
// stored, and nothing of its own applied.
TEST_P(ManualExposureFallback, FallsBackToAutomaticExposure) {
    const FailedReadCase &c = GetParam();
    // This request must succeed, as its values are what the getter has to report afterwards. The
    // frame height is therefore changed only after it.
    ASSERT_EQ(set(1, 10, 3), 0);
    sim::clear_journal();
    sim::with_state([&](sim::State &s) { s.vi_attr.u16FrameHeight = c.frame_height; });
    if (c.fn != nullptr) sim::fail_once(c.fn, c.code);

    EXPECT_EQ(set(1, 200, c.shutter), c.code);
    const std::vector<std::string> lines = test::transcript();
    // Guards the iterator arithmetic below. Only the last four lines are compared, because the
    // lines before them depend on how far the request got before it failed.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
                ElementsAre("API_ISP_AESendCmd(1,1)", "API_ISP_AESendCmd(2,1)",
                            "API_ISP_AEAlgEn(1)",
                            ::testing::AllOf(::testing::StartsWith("QV_ISP_SetExposureAttr: "),
                                             HasSubstr("failed ("))));
    EXPECT_TRUE(automatic_exposure_on());
    // Clearing the journal does not reset the call counts, so the earlier request's single call is
    // still included and a second one would show.
    EXPECT_EQ(sim::call_count("API_ISP_SetAeInfo"), 1u) << "only by the earlier request";
    EXPECT_EQ(sim::call_count("SetSensorInttExt"), 1u) << "only by the earlier request";
    // The stored request and the engine differ here: the getter still reports the earlier manual
    // request while automatic exposure is on.
    EXPECT_THAT(stored(), IsState(0u, 10u, 3u));
}

// API_ISP_GetAeInfo is read only for a shutter code out of range, hence the 40 in that row. In the
// last row a frame of 4 lines leaves no room for even the minimum integration time, and the result
// is -1 although the reads succeed.
INSTANTIATE_TEST_SUITE_P(
    Reads, ManualExposureFallback,
    ::testing::Values(FailedReadCase{"AeCfg", "API_ISP_GetAeCfg", 5, 2},
                      FailedReadCase{"ViAttr", "API_ISP_GetViAttr", -7, 2},
                      FailedReadCase{"AeInfoForIllegalShutter", "API_ISP_GetAeInfo", 11, 40},
                      FailedReadCase{"FrameHeightBelowNineLines", nullptr, -1, 2, 4}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(ExposureMode, NullRequestChangesNothing) {
    // A known request goes in first, so the final check can tell an untouched state from one reset
    // to the default.
    ASSERT_EQ(set(1, 10, 3), 0);
    sim::clear_journal();
    EXPECT_EQ(QV_ISP_SetExposureAttr(nullptr), -1);
    EXPECT_THAT(test::transcript(), ElementsAre("QV_ISP_SetExposureAttr: NULL == pExposureAttr"));
    EXPECT_THAT(stored(), IsState(0u, 10u, 3u));
}

}  // namespace
}  // namespace ispctl
