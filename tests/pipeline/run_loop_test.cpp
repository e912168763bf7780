// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The ISP run loop: the flags it publishes, the failure counter and the pipeline reset, the
// cleaning of the circular buffer, the lock around each step, and the run wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ispctl/ispctl.h"
#include "pipeline/run_loop.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using ::testing::ElementsAre;

// The timed waits the given simulator thread made, in microseconds asked for.
std::vector<std::uint64_t> waits_of(unsigned thread) {
    std::vector<std::uint64_t> us;
    for (const sim::TimedWait &wait : sim::timed_waits())
        if (wait.thread == thread) us.push_back(wait.requested_us);
    return us;
}

class RunLoop : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        sim::set_time_scale(10);  // 2 ms steps
    }
    // Brings the module up and waits until at least n ISP steps have run.
    void run_steps(std::size_t n) {
        bring_up();
        ASSERT_TRUE(test::eventually([&] { return sim::call_count("API_ISP_Run") >= n; }));
    }
    static std::vector<int> repeat(int value, int times) { return std::vector<int>(times, value); }
};

TEST_F(RunLoop, FirstFailedStepSetsRunFlagButNotFrameOk) {
    sim::script("API_ISP_Run", repeat(1, 200));
    bring_up();
    ASSERT_TRUE(test::eventually([] { return gISPisRun.load() == 1; }));
    const int frame_ok = gIspFrameOk.load();
    if (sim::call_count("API_ISP_Run") <= 200) {
        EXPECT_EQ(frame_ok, 0);
    }
    // The first good step after the script sets it.
    EXPECT_TRUE(test::eventually([] { return gIspFrameOk.load() == 1; }));
    EXPECT_GT(sim::call_count("API_ISP_Run"), 200u);
}

struct ResetCase {
    const char *name;
    std::vector<int> run;     // results of the first steps; then good steps
    std::vector<int> detect;  // results of the picture-size checks; then 1
    std::size_t resets;
};

class RunLoopReset : public RunLoop, public ::testing::WithParamInterface<ResetCase> {};

// Every failed step counts, good steps between them included; the reset comes with the first
// failure whose picture-size check is non-zero once more than five have been counted.
TEST_P(RunLoopReset, ResetsAfterMoreThanFiveFailuresWithABadPicture) {
    const ResetCase &c = GetParam();
    sim::with_state([](sim::State &s) { s.pic_size_result = 1; });
    sim::script("API_ISP_Run", c.run);
    sim::script("API_ISP_DetectPicSize", c.detect);
    run_steps(c.run.size() + 5);
    QV_ISP_Exit();
    const std::size_t failures = static_cast<std::size_t>(
        std::count_if(c.run.begin(), c.run.end(), [](int r) { return r; }));
    EXPECT_EQ(sim::call_count("API_ISP_DetectPicSize"), failures) << "one check per failed step";
    EXPECT_EQ(sim::call_count("FH_VPSS_Reset"), c.resets);
    EXPECT_EQ(sim::call_count("API_ISP_KickStart"), c.resets);
    EXPECT_EQ(sim::count_logs_containing("isp reset\n"), c.resets);
}

INSTANTIATE_TEST_SUITE_P(
    Counting, RunLoopReset,
    ::testing::Values(
        ResetCase{"FiveFailures", {1, 1, 1, 1, 1}, {}, 0},
        ResetCase{"SixFailures", {1, 1, 1, 1, 1, 1}, {}, 1},
        ResetCase{"FailuresBetweenGoodSteps", {1, 0, 2, 0, 0, 3, 0, 1, 0, 1, 0, 1}, {}, 1},
        ResetCase{
            "GoodPictureOnSixthThenBadOnSeventh", {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 0, 1}, 1},
        ResetCase{"GoodPictureAlways", {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        ResetCase{"CounterStartsAgainAfterReset", std::vector<int>(11, 1), {}, 1},
        ResetCase{"TwelveFailuresResetTwice", std::vector<int>(12, 1), {}, 2}),
    [](const ::testing::TestParamInfo<ResetCase> &param) { return std::string(param.param.name); });

TEST_F(RunLoop, ResetFollowsTheFailureThatTriggeredIt) {
    sim::with_state([](sim::State &s) { s.pic_size_result = 1; });
    sim::script("API_ISP_Run", {1, 1, 1, 1, 1, 1, 1});
    sim::script("API_ISP_DetectPicSize", {1, 1, 1, 1, 1, 0, 1});
    run_steps(12);
    QV_ISP_Exit();
    const std::vector<sim::Call> detects = sim::journal("API_ISP_DetectPicSize");
    const std::vector<sim::Call> resets = sim::journal("FH_VPSS_Reset");
    ASSERT_EQ(detects.size(), 7u);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_GT(resets[0].begin, detects[6].end);
    EXPECT_LT(resets[0].begin, sim::journal("API_ISP_Run").at(7).begin);
}

TEST_F(RunLoop, ResetWithMatchingSizesKicksStartWithoutWritingVpss) {
    sim::with_state([](sim::State &s) { s.pic_size_result = 1; });
    sim::script("API_ISP_Run", repeat(1, 6));
    run_steps(10);
    QV_ISP_Exit();
    // The run loop's calls from the start of the reset on; other module threads left out.
    std::vector<std::string> reset;
    unsigned run_loop = 0;
    for (const sim::Call &call : sim::journal()) {
        if (call.fn == "FH_VPSS_Reset") run_loop = call.thread;
        if (run_loop == 0 || call.thread != run_loop || call.fn == "LogTrace") continue;
        reset.push_back(call.fn);
        if (call.fn == "API_ISP_KickStart") break;
    }
    EXPECT_THAT(reset, ElementsAre("FH_VPSS_Reset", "API_ISP_Pause", "API_ISP_Resume",
                                   "FH_VPSS_GetViAttr", "API_ISP_GetViAttr", "API_ISP_KickStart"));
}

TEST_F(RunLoop, ResetCopiesTheIspPictureSizeIntoVpss) {
    sim::with_state([](sim::State &s) {
        s.pic_size_result = 1;
        s.vi_attr.u16PicSize12 = 1280;
        s.vi_attr.u16PicSize14 = 720;
        s.vpss_vi_attr = {720, 1920};  // word 1 disagrees with byte 12
    });
    sim::script("API_ISP_Run", repeat(1, 6));
    run_steps(10);
    QV_ISP_Exit();
    ASSERT_EQ(sim::call_count("FH_VPSS_SetViAttr"), 1u);
    const VpssViAttr vpss = sim::state().vpss_vi_attr;
    EXPECT_EQ(vpss.u32Size0, 720u);
    EXPECT_EQ(vpss.u32Size1, 1280u);
    const std::vector<sim::Call> set = sim::journal("FH_VPSS_SetViAttr");
    EXPECT_LT(set[0].end, sim::journal("API_ISP_KickStart").at(0).begin);
}

// The buffer is cleaned when the state word changes to a non-zero value, not when it repeats
// or changes to zero.
TEST_F(RunLoop, CleansTheBufferOnlyOnChangesToNonZeroStates) {
    sim::script("API_ISP_GetVIState", {0, 3, 3, 0, 1});
    run_steps(8);
    QV_ISP_Exit();
    const std::vector<sim::Call> states = sim::journal("API_ISP_GetVIState");
    const std::vector<sim::Call> cleans = sim::journal("API_ISP_CLEAN_CIRCLUAR_BUFF");
    ASSERT_EQ(cleans.size(), 2u);
    // Each clean follows the state read of the step that saw the change: the 2nd and the 5th.
    EXPECT_GT(cleans[0].begin, states.at(1).end);
    EXPECT_LT(cleans[0].begin, states.at(2).begin);
    EXPECT_GT(cleans[1].begin, states.at(4).end);
    EXPECT_LT(cleans[1].begin, states.at(5).begin);
}

TEST_F(RunLoop, HoldsTheLockAcrossEachStep) {
    run_steps(2);
    std::size_t before = 0, after = 0;
    {
        MutexLock lock(gIspMutex);
        before = sim::call_count("API_ISP_Run");
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        after = sim::call_count("API_ISP_Run");
        EXPECT_EQ(sim::state().steps_in_progress, 0u);
    }
    EXPECT_EQ(after, before) << "no step may start while the lock is held elsewhere";
    EXPECT_TRUE(test::eventually([&] { return sim::call_count("API_ISP_Run") > after; }));
}

TEST_F(RunLoop, StopEndsTheLoopWhichThenShutsTheSdkDown) {
    run_steps(3);
    QV_ISP_Exit();
    const std::vector<sim::Call> exits = sim::journal("API_ISP_Exit");
    ASSERT_EQ(exits.size(), 2u);
    for (const sim::Call &step : sim::journal("API_ISP_Run")) EXPECT_LT(step.end, exits[0].begin);
}

// After every step the loop waits one whole 20 ms period, in one wait; a stop raised during the
// last step leaves that step without its wait.
TEST_F(RunLoop, WaitsOneWholePeriodAfterEachStep) {
    run_steps(5);
    QV_ISP_Exit();
    const std::vector<sim::Call> steps = sim::journal("API_ISP_Run");
    const std::vector<std::uint64_t> waits = waits_of(steps.front().thread);
    EXPECT_GE(waits.size() + 1, steps.size());
    EXPECT_LE(waits.size(), steps.size());
    for (std::uint64_t us : waits) EXPECT_EQ(us, 20000u);
}

// ---- The run wait ----

TEST_F(RunLoop, RunWaitBlocksAndLogsUntilTheFirstStep) {
    std::atomic<bool> done{false};
    std::jthread setter([&] {
        const RunWait wait("QV_ISP_SetSomething", 42);
        EXPECT_TRUE(wait.entered());
        done.store(true);
    });
    ASSERT_TRUE(test::eventually([] {
        return sim::count_logs_containing("QV_ISP_SetSomething 42 gISPisRun == 0 \n") >= 2;
    }));
    EXPECT_FALSE(done.load());
    bring_up();
    EXPECT_TRUE(test::eventually([&] { return done.load(); }));
    setter.join();
    for (const std::string &line : sim::trace_lines()) {
        if (line.find("gISPisRun") != std::string::npos) {
            EXPECT_EQ(line, "QV_ISP_SetSomething 42 gISPisRun == 0 \n");
        }
    }
}

// The run wait comes before any other work, also the test for a null record: a setter given one
// before Init waits for the run loop like any other, and only then returns -1.
TEST_F(RunLoop, ASetterWithANullRecordBeforeInitWaitsForTheRunLoopFirst) {
    std::atomic<int> result{-2};
    std::jthread setter([&] { result.store(QV_ISP_SetWBAttr(nullptr)); });
    ASSERT_TRUE(
        test::eventually([] { return sim::count_logs_containing("QV_ISP_SetWBAttr") >= 2; }));
    EXPECT_EQ(result.load(), -2) << "returned before Init";
    bring_up();
    EXPECT_TRUE(test::eventually([&] { return result.load() == -1; }));
}

TEST_F(RunLoop, RunWaitEntersAtOnceWhileTheLoopRuns) {
    run_steps(1);
    ASSERT_TRUE(test::eventually([] { return gISPisRun.load() == 1; }));  // the step has returned
    const RunWait wait("QV_ISP_SetSomething", 7);
    EXPECT_TRUE(wait.entered());
    EXPECT_EQ(sim::count_logs_containing("QV_ISP_SetSomething"), 0u);
}

// When no run loop is coming, unless the host calls Init again, the run wait does not wait: one
// line, and the setter returns -1.
struct NoRunLoopCase {
    const char *name;
    void (*reach)();  // brings the module where no run loop is coming
};

class RunWaitWithoutRunLoop : public RunLoop,
                              public ::testing::WithParamInterface<NoRunLoopCase> {};

TEST_P(RunWaitWithoutRunLoop, ReturnsAtOnceWithOneLine) {
    GetParam().reach();
    const std::size_t lines_before = sim::trace_lines().size();
    {
        const RunWait wait("QV_ISP_SetSomething", 7);
        EXPECT_FALSE(wait.entered());
    }
    const std::vector<std::string> lines = sim::trace_lines();
    EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<long>(lines_before),
                                         lines.end()),
                ElementsAre("QV_ISP_SetSomething 7 no run loop (Init failed or Exit called): "
                            "not waiting\n"));
    const std::size_t contrast_calls = sim::call_count("API_ISP_SetContrastCfg");
    EXPECT_EQ(QV_ISP_SetContrastAttr(200), -1) << "a setter returns -1";
    EXPECT_EQ(sim::call_count("API_ISP_SetContrastCfg"), contrast_calls);
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, RunWaitWithoutRunLoop,
    ::testing::Values(NoRunLoopCase{"AfterFailedInit",
                                    [] {
                                        sim::fail_once("API_ISP_Init", 4);
                                        test::capture_stdout([] { EXPECT_EQ(QV_ISP_Init(), -1); });
                                    }},
                      NoRunLoopCase{"AfterExit",
                                    [] {
                                        test::capture_stdout([] { EXPECT_EQ(QV_ISP_Init(), 0); });
                                        EXPECT_TRUE(
                                            test::eventually([] { return gISPisRun.load() == 1; }));
                                        QV_ISP_Exit();
                                    }},
                      NoRunLoopCase{"AfterExitWithoutInit", [] { QV_ISP_Exit(); }}),
    [](const ::testing::TestParamInfo<NoRunLoopCase> &row) { return std::string(row.param.name); });

// Exit clears the run flags; the next run loop's first step sets them again, and until then a
// setter waits.
TEST_F(RunLoop, NextBringUpsFirstStepSetsTheFlagsAgain) {
    run_steps(1);
    ASSERT_TRUE(test::eventually([] { return gIspFrameOk.load() == 1; }));
    QV_ISP_Exit();
    EXPECT_EQ(gISPisRun.load(), 0);
    EXPECT_EQ(gIspFrameOk.load(), 0);

    sim::with_state([](sim::State &s) { s.run_step_us = 300000; });  // a slow first step
    int rc = -1;
    test::capture_stdout([&] { rc = QV_ISP_Init(); });
    ASSERT_EQ(rc, 0);
    std::atomic<bool> done{false};
    std::jthread setter([&] {
        const RunWait wait("QV_ISP_SetSomething", 9);
        EXPECT_TRUE(wait.entered());
        EXPECT_EQ(gISPisRun.load(), 1);
        done.store(true);
    });
    ASSERT_TRUE(test::eventually(
        [] { return sim::count_logs_containing("QV_ISP_SetSomething 9 gISPisRun == 0 \n") >= 1; }));
    EXPECT_TRUE(test::eventually([&] { return done.load(); }));
    sim::with_state([](sim::State &s) { s.run_step_us = 0; });
}

}  // namespace
}  // namespace ispctl
