// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The defog and flicker entry points, and the run wait that every exposure-family setter
// performs before anything else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "pipeline/run_loop.h"
#include "platform/sysinfo.h"
#include "tests/exposure/transcript.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets gISPisRun so that the setters pass their run wait at once; the wait itself is tested by
// SetterRunWait, which leaves the flag alone.
class DefogFlicker : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        gISPisRun.store(1);
    }
};

TEST_F(DefogFlicker, DefogLogsItsBytesModeFirstAndChangesNothing) {
    // Three different values, so that two fields swapped in the log line would show.
    const DefogAttr attr{1, 2, 200};
    ASSERT_EQ(QV_ISP_SetDefogAttr(&attr), 0);
    EXPECT_THAT(test::transcript(),
                ElementsAre(
                    "QV_ISP_SetDefogAttr:  pDefogAttr->DefogMode = 2  pDefogAttr->DefogEnable 1"
                    "  pDefogAttr->DefogStrength 200"));
    EXPECT_EQ(QV_ISP_SetDefogAttr(nullptr), -1);
    EXPECT_EQ(sim::trace_lines().back().find("QV_ISP_SetDefogAttr "), 0u);
    EXPECT_EQ(sim::count_logs_containing("NULL == pDefogAttr\n"), 1u);
}

TEST_F(DefogFlicker, FlickerDoesNothingBeforeTheFirstGoodFrame) {
    gIspFrameOk.store(0);
    // With the system information absent, a lookup would end in -1, as the next test shows. The 0
    // returned here means that the frame check comes first.
    sim::set_sysinfo_present(false);
    EXPECT_EQ(QV_ISP_SetFlickerAttr(), 0);
    EXPECT_THAT(sim::own_call_names(), IsEmpty());
}

TEST_F(DefogFlicker, FlickerLogsTheImageSourceOnceFramesAreGood) {
    gIspFrameOk.store(1);
    sim::set_sysinfo_u8(sysinfo::kImageSource, 1);
    EXPECT_EQ(QV_ISP_SetFlickerAttr(), 0);
    EXPECT_THAT(test::transcript(),
                ElementsAre("GetSysInfo()",
                            "QV_ISP_SetFlickerAttr: pSysInfo->lan_config.imagesource 1"));
    sim::clear_journal();
    sim::set_sysinfo_present(false);
    EXPECT_EQ(QV_ISP_SetFlickerAttr(), -1);
    EXPECT_THAT(test::transcript(),
                ElementsAre("GetSysInfo()", "QV_ISP_SetFlickerAttr: NULL == pSysInfo"));
}

// The name does two jobs: it is the test's suffix and the prefix of the wait line searched for in
// the log, so it must match the entry point exactly.
struct WaitCase {
    const char *name;
    std::function<int()> call;
};

class SetterRunWait : public test::SimTest, public ::testing::WithParamInterface<WaitCase> {};

// Until the run loop has run once, a setter only logs the wait line every 20 ms.
TEST_P(SetterRunWait, WaitsForTheRunLoopFirst) {
    const WaitCase &c = GetParam();
    gISPisRun.store(0);
    // -2 means that the call has not returned. It is declared before the thread, which joins on
    // destruction, so it outlives the thread's write.
    std::atomic<int> rc{-2};
    std::jthread caller([&] { rc = c.call(); });
    const std::string wait_line = std::string(c.name) + ": gISPisRun == 0 ";
    // The outcome is kept and asserted only after the flag is raised and the thread joined.
    // Asserting here could leave the test early, and the jthread's destructor would then join a
    // caller still waiting for the flag.
    const bool waited = test::eventually([&] {
        const auto lines = test::transcript();
        // Two lines rather than one prove that the setter went round its wait loop again.
        return std::count(lines.begin(), lines.end(), wait_line) >= 2;
    });
    EXPECT_THAT(sim::own_call_names({"LogTrace"}), IsEmpty());
    EXPECT_EQ(rc.load(), -2);
    gISPisRun.store(1);
    caller.join();
    ASSERT_TRUE(waited);
    EXPECT_EQ(rc.load(), 0);
}

// Namespace scope lets the captureless lambdas below take these addresses. All zeros requests
// automatic exposure and backlight compensation off.
const ExposureAttr kExposure{0, 0, 0};
const BLCAttr kBlc{0, 0};
const DefogAttr kDefog{0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Setters, SetterRunWait,
    ::testing::Values(WaitCase{"QV_ISP_SetExposureAttr",
                               [] { return QV_ISP_SetExposureAttr(&kExposure); }},
                      WaitCase{"QV_ISP_SetBLCAttr", [] { return QV_ISP_SetBLCAttr(&kBlc); }},
                      WaitCase{"QV_ISP_SetDefogAttr", [] { return QV_ISP_SetDefogAttr(&kDefog); }},
                      WaitCase{"QV_ISP_SetFlickerAttr", [] { return QV_ISP_SetFlickerAttr(); }}),
    [](const auto &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace ispctl
