// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Video orientation (QV_SetVideoInversion): the first three calls, the orientation table, the
// white-balance call and a missing SysInfo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Orientation : public test::RunningModuleTest {
protected:
    // Makes the first three calls, which only wait for the run loop.
    void skip_first_three() {
        sim::clear_journal();
        for (int i = 0; i < 3; ++i) ASSERT_EQ(QV_SetVideoInversion(), 0);
        ASSERT_THAT(own_calls(), IsEmpty())
            << "calls 1 to 3 neither read SysInfo nor touch the ISP";
        sim::clear_journal();
    }
};

TEST_F(Orientation, FourthCallAppliesTheMirrorCode) {
    sim::set_sysinfo_u8(1367, 0);
    skip_first_three();
    EXPECT_EQ(QV_SetVideoInversion(), 0);
    EXPECT_THAT(own_calls(), ElementsAre("GetSysInfo", "API_ISP_SetMirrorAndflip"));
    EXPECT_THAT(sim::journal("API_ISP_SetMirrorAndflip").at(0).args, ElementsAre(1, 1));
    EXPECT_EQ(sim::count_logs_containing("pSysInfo->lan_config.mirror 0\n"), 1u);
}

TEST_F(Orientation, EveryLaterCallAppliesTheCurrentCode) {
    skip_first_three();
    struct Case {
        std::uint8_t mirror;
        std::vector<long long> args;  // empty: no ISP call
    };
    const Case cases[] = {{0, {1, 1}}, {1, {1, 0}}, {2, {0, 1}}, {3, {0, 0}}, {7, {}}, {255, {}}};
    for (const Case &c : cases) {
        sim::clear_journal();
        sim::set_sysinfo_u8(1367, c.mirror);
        EXPECT_EQ(QV_SetVideoInversion(), 0);
        const std::vector<sim::Call> calls = sim::journal("API_ISP_SetMirrorAndflip");
        if (c.args.empty()) {
            EXPECT_THAT(calls, IsEmpty()) << int{c.mirror};
        } else {
            ASSERT_EQ(calls.size(), 1u) << int{c.mirror};
            EXPECT_EQ(calls[0].args, c.args) << int{c.mirror};
        }
        EXPECT_THAT(sim::trace_lines().back(),
                    ::testing::MatchesRegex(
                        "QV_SetVideoInversion [0-9]+ pSysInfo->lan_config.mirror " +
                        std::to_string(c.mirror) + "\n"));
    }
}

TEST_F(Orientation, WhiteBalanceModeOneRunsTheWhiteBalanceControlFirst) {
    skip_first_three();
    sim::set_sysinfo_u8(1307, 2);
    EXPECT_EQ(QV_SetVideoInversion(), 0);
    const std::vector<std::string> without_wb = own_calls();
    EXPECT_THAT(without_wb, ElementsAre("GetSysInfo", "API_ISP_SetMirrorAndflip"));

    sim::clear_journal();
    sim::set_sysinfo_u8(1307, 1);
    EXPECT_EQ(QV_SetVideoInversion(), 0);
    const std::vector<std::string> with_wb = own_calls();
    ASSERT_GT(with_wb.size(), 2u) << "the white-balance control reached the SDK";
    EXPECT_EQ(with_wb.back(), "API_ISP_SetMirrorAndflip");
    EXPECT_NE(std::find(with_wb.begin(), with_wb.end(), "API_ISP_GetAwbCfg"), with_wb.end());
}

TEST_F(Orientation, MissingSysInfoReturnsMinusOneAndChangesNothing) {
    skip_first_three();
    sim::set_sysinfo_present(false);
    EXPECT_EQ(QV_SetVideoInversion(), -1);
    EXPECT_EQ(sim::call_count("API_ISP_SetMirrorAndflip"), 0u);
    // The lines of this call alone: the adaptive worker, starting beside it, may find SysInfo
    // missing too and log the same text.
    std::vector<std::string> own_lines;
    for (const sim::Call &call : sim::journal("LogTrace"))
        if (call.thread == sim::thread_number()) own_lines.push_back(call.text);
    EXPECT_THAT(own_lines, ElementsAre(::testing::MatchesRegex(
                               "QV_SetVideoInversion [0-9]+ NULL == pSysInfo\n")));
}

}  // namespace
}  // namespace ispctl

// Before the run loop has run, even the first calls wait for it.
namespace ispctl {
namespace {

TEST(OrientationBeforeRunLoop, FirstCallWaitsForTheRunLoop) {
    sim::reset();
    std::atomic<bool> done{false};
    std::jthread host([&] {
        EXPECT_EQ(QV_SetVideoInversion(), 0);
        done.store(true);
    });
    ASSERT_TRUE(
        test::eventually([] { return sim::count_logs_containing("QV_SetVideoInversion") >= 2; }));
    EXPECT_FALSE(done.load());
    sim::set_picture_size(1920, 1080);
    test::capture_stdout([] { ASSERT_EQ(QV_ISP_Init(), 0); });
    EXPECT_TRUE(test::eventually([&] { return done.load(); }));
    host.join();
    QV_ISP_Exit();
}

}  // namespace
}  // namespace ispctl
