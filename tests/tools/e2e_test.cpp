// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The built-in scenario against the real module, at high speed, in virtual time and in real time:
// the parameter-set switches and the recovery happen in the order of the story, and the run ends
// with the module shut down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "tools/ispctl-sim/camera/camera.h"

namespace ispctl::vcam {
namespace {

using ::testing::HasSubstr;

// Where in the journal a call first appears after position `from` (npos if it does not).
std::size_t first_call(const std::vector<std::string> &calls, const std::string &fn,
                       std::size_t from = 0) {
    const auto it =
        std::find(calls.begin() + static_cast<std::ptrdiff_t>(std::min(from, calls.size())),
                  calls.end(), fn);
    return it == calls.end() ? std::string::npos : static_cast<std::size_t>(it - calls.begin());
}

class DefaultScenarioEndToEnd : public ::testing::TestWithParam<bool> {};

TEST_P(DefaultScenarioEndToEnd, SwitchesAndRecoversInTheOrderOfTheStory) {
    const ReadResult read = read_scenario(default_scenario_text(), "default.yaml");
    ASSERT_TRUE(read.scenario.has_value()) << read.error;
    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    Options options;
    options.module_path = ISPCTL_MODULE;
    options.hex_log = ISPCTL_HEX_LOG;
    options.speed = 40;
    options.realtime = GetParam();
    options.capture_stdout = true;  // the module's own reports go to `out` too
    options.out = out;
    ASSERT_EQ(run_camera(*read.scenario, options), kExitOk);

    const std::vector<std::string> calls = sim::call_names();
    // The heat: the high-temperature day set, then back to the normal day set as it cools.
    const std::size_t hot = first_call(calls, "QV_ISP_LoadDayHighTMPCfg");
    const std::size_t cooled = first_call(calls, "QV_ISP_LoadDayCfg", hot);
    // Dusk raises the gain past the low-light level: the low-light day set.
    const std::size_t dusk = first_call(calls, "QV_Isp_LoadLowDayCfg", cooled);
    // Night, then the resolution change reloads the normal night set; the low-light night set
    // follows once its two injected failures are past.
    const std::size_t resolution = first_call(calls, "QV_ISP_LoadNightCfg", dusk);
    const std::size_t low_night = first_call(calls, "QV_Isp_LoadLowNightCfg", dusk);
    // The burst of failed steps with a bad picture size ends in one reset.
    const std::size_t reset = first_call(calls, "FH_VPSS_Reset", resolution);
    for (std::size_t at : {hot, cooled, dusk, resolution, low_night, reset})
        EXPECT_NE(at, std::string::npos);
    EXPECT_LT(hot, cooled);
    EXPECT_LT(cooled, dusk);
    EXPECT_LT(dusk, resolution);
    EXPECT_LT(resolution, reset);
    EXPECT_EQ(sim::call_count("FH_VPSS_Reset"), 1u);
    EXPECT_GE(sim::call_count("QV_Isp_LoadLowNightCfg"), 3u);  // two failures, then the load

    // The run ended with the module shut down and the ISP no longer running.
    const sim::State s = sim::state();
    EXPECT_FALSE(s.isp_running);
    EXPECT_EQ(s.run_failures, 8u);

    std::fflush(out);
    std::rewind(out);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
    std::fclose(out);
    EXPECT_THAT(text, HasSubstr("ChangeResolution Normal TMP"));
    EXPECT_THAT(text, HasSubstr("the module reset the ISP pipeline"));
    EXPECT_THAT(text, HasSubstr("[XXXXXXX]Set day high TMP hex successful"));
    EXPECT_THAT(text, HasSubstr("[XXXXXXX]Set Night low  hex failed"));
    // The summary lists the entries the switches appended to the parameter-set log.
    EXPECT_THAT(text, HasSubstr("SensorXGain = "));
    EXPECT_THAT(text, HasSubstr("ChangeResolution"));
}

INSTANTIATE_TEST_SUITE_P(Clocks, DefaultScenarioEndToEnd, ::testing::Values(false, true),
                         [](const auto &clock) {
                             return clock.param ? "RealTime" : "VirtualTime";
                         });

}  // namespace
}  // namespace ispctl::vcam
