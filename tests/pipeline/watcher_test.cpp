// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The settings watcher (QV_ISP_Start, QV_ISP_Proc): the gain level, change detection, each way the
// watcher ends, one watcher at a time, and a prompt stop on Exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/worker.h"
#include "ispctl/ispctl.h"
#include "pipeline/lifecycle.h"
#include "pipeline/watcher.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

// This suite links its own QV_ISP_SetVarParam in place of the module's: it counts the watcher's
// calls and returns what the test asks for.
std::atomic<int> gVarParamCalls{0};
std::atomic<int> gVarParamResult{0};

// It also links its own watcher_loop_left: while a test asks for it, an ending watcher is held
// there, after its loop has ended and before its thread returns, until its stop flag is raised
// (a Start or an Exit joining it) or the test lets go.
std::atomic<bool> gHoldLeaving{false};
std::atomic<bool> gHeldLeaving{false};

}  // namespace

void watcher_loop_left() {
    if (!gHoldLeaving.load()) return;
    const Worker &own = gIspLifecycle.watcher();
    gHeldLeaving.store(true);
    test::eventually([&own] { return !gHoldLeaving.load() || own.stop_requested(); },
                     std::chrono::seconds(60));
    gHeldLeaving.store(false);
}

}  // namespace ispctl

ISPCTL_EXPORT int QV_ISP_SetVarParam(void) {
    ++ispctl::gVarParamCalls;
    return ispctl::gVarParamResult.load();
}

namespace ispctl {
namespace {

using ::testing::ElementsAre;

TEST(WatcherGainLevel, StepsOfOneAndAHalfFromAFloat) {
    struct Case {
        std::uint32_t gain;
        std::int32_t level;
    };
    const Case cases[] = {{0, 0},
                          {1, 0},
                          {2, 1},
                          {300, 200},
                          {301, 200},
                          {302, 201},
                          {16777217, 11184810},  // the float rounds to 2^24
                          {3221225471u, 2147483647},
                          {0xffffffffu, INT32_MAX}};
    for (const Case &c : cases) EXPECT_EQ(watcher_gain_level(c.gain), c.level) << c.gain;
}

class Watcher : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        sim::set_time_scale(200);  // the 10 s delay takes 50 ms, a cycle 10 ms
        sim::with_state([](sim::State &s) { s.ae_info.u32TotalGain = 300; });
    }
    // Waits until the watcher has sampled n more times.
    void wait_cycles(std::size_t n) {
        const std::size_t start = sim::call_count("API_ISP_GetAeInfo");
        ASSERT_TRUE(
            test::eventually([&] { return sim::call_count("API_ISP_GetAeInfo") >= start + n; }));
    }
    static inline std::atomic<int> &hook_calls = gVarParamCalls;
    static inline std::atomic<int> &hook_result = gVarParamResult;
};

TEST_F(Watcher, CallsTheHookOnTheFirstCycleAndOnEachChange) {
    ASSERT_EQ(QV_ISP_Start(), 0);
    ASSERT_TRUE(test::eventually([] { return hook_calls.load() == 1; }));
    wait_cycles(2);
    EXPECT_EQ(hook_calls.load(), 1) << "nothing changed";

    sim::with_state([](sim::State &s) { s.ae_info.u32TotalGain = 301; });  // the same level
    wait_cycles(2);
    EXPECT_EQ(hook_calls.load(), 1);
    sim::with_state([](sim::State &s) { s.ae_info.u32TotalGain = 302; });
    EXPECT_TRUE(test::eventually([] { return hook_calls.load() == 2; }));

    sim::with_state([](sim::State &s) { s.ircut_value = 1; });
    EXPECT_TRUE(test::eventually([] { return hook_calls.load() == 3; }));
    sim::set_sysinfo_u8(1316, 9);
    EXPECT_TRUE(test::eventually([] { return hook_calls.load() == 4; }));
    wait_cycles(2);
    EXPECT_EQ(hook_calls.load(), 4);
    EXPECT_EQ(gIspWatchRun.load(), 1);
}

TEST_F(Watcher, EndsAtOnceWithoutSysInfo) {
    sim::set_sysinfo_present(false);
    ASSERT_EQ(QV_ISP_Start(), 0);
    ASSERT_TRUE(test::eventually([] { return gIspWatchRun.load() == 0; }));
    EXPECT_THAT(sim::trace_lines(), ElementsAre("GetSysInfo failed is NULL\n"));
    EXPECT_EQ(sim::call_count("API_ISP_GetAeInfo"), 0u);
    EXPECT_EQ(hook_calls.load(), 0);
}

TEST_F(Watcher, FailedAeReadFinishesTheCycleThenEnds) {
    sim::fail("API_ISP_GetAeInfo", 6);
    ASSERT_EQ(QV_ISP_Start(), 0);
    ASSERT_TRUE(test::eventually([] { return gIspWatchRun.load() == 0; }));
    EXPECT_TRUE(test::eventually([] { return hook_calls.load() == 1; })) << "the cycle still runs";
    QV_ISP_Exit();
    EXPECT_EQ(sim::call_count("API_ISP_GetAeInfo"), 1u);
    EXPECT_EQ(sim::count_logs_containing("API_ISP_GetAeInfo failed  s32Ret = 6 \n"), 1u);
}

TEST_F(Watcher, FailingHookEndsTheWatcherWithAnErrorReport) {
    hook_result = 3;
    ASSERT_EQ(QV_ISP_Start(), 0);
    ASSERT_TRUE(test::eventually([] { return gIspWatchRun.load() == 0; }));
    QV_ISP_Exit();
    EXPECT_EQ(hook_calls.load(), 1);
    EXPECT_EQ(sim::call_count("API_ISP_GetAeInfo"), 1u);
    std::vector<sim::LogLine> logs = sim::logs();
    std::erase_if(logs, [](const sim::LogLine &line) { return line.kind == sim::LogKind::Trace; });
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].kind, sim::LogKind::Syserror);
    EXPECT_EQ(logs[0].module, 14);
    EXPECT_THAT(logs[0].text, ::testing::MatchesRegex(
                                  "func\\(QV_ISP_Proc ::[0-9]+\\),QV_ISP_SetVarParam Failure\n"));
}

TEST_F(Watcher, SecondStartWhileRunningIsRefusedButOneAfterItEndedStarts) {
    ASSERT_EQ(QV_ISP_Start(), 0);
    EXPECT_EQ(QV_ISP_Start(), -1);
    ASSERT_TRUE(test::eventually([] { return hook_calls.load() == 1; }));

    sim::set_sysinfo_present(false);  // the watcher ends by itself
    ASSERT_TRUE(test::eventually([] { return gIspWatchRun.load() == 0; }));
    sim::set_sysinfo_present(true);
    EXPECT_EQ(QV_ISP_Start(), 0);
    EXPECT_TRUE(test::eventually([] { return gIspWatchRun.load() == 1; }));
}

// A watcher that has ended itself counts as ended before its thread has returned: a Start then
// joins it and starts a new one. Each way of ending, with the ending watcher held between its
// loop and its return.
struct EndingCase {
    const char *name;
    void (*end)();
};

class WatcherEnding : public Watcher, public ::testing::WithParamInterface<EndingCase> {
protected:
    void TearDown() override {
        gHoldLeaving.store(false);
        Watcher::TearDown();
    }
};

TEST_P(WatcherEnding, AStartJoinsTheEndingWatcherAndStartsANewOne) {
    ASSERT_EQ(QV_ISP_Start(), 0);
    ASSERT_TRUE(test::eventually([] { return hook_calls.load() == 1; }));
    gHoldLeaving.store(true);
    GetParam().end();
    ASSERT_TRUE(test::eventually([] { return gHeldLeaving.load(); }));
    EXPECT_EQ(gIspWatchRun.load(), 0);
    sim::set_sysinfo_present(true);
    hook_result = 0;
    sim::clear_faults();

    EXPECT_EQ(QV_ISP_Start(), 0);
    EXPECT_FALSE(gHeldLeaving.load()) << "the ending watcher was joined";
    EXPECT_TRUE(test::eventually([] { return gIspWatchRun.load() == 1; })) << "a new one runs";
    EXPECT_EQ(QV_ISP_Start(), -1) << "and is refused beside itself";
    EXPECT_EQ(sim::count_logs_containing("QV_ISP_Proc is already running"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WatcherEnding,
    ::testing::Values(EndingCase{"SysInfoMissing", [] { sim::set_sysinfo_present(false); }},
                      EndingCase{"AeReadFails", [] { sim::fail("API_ISP_GetAeInfo", 6); }},
                      EndingCase{"HookFails",
                                 [] {
                                     gVarParamResult = 3;
                                     sim::with_state(
                                         [](sim::State &s) { s.ae_info.u32TotalGain = 600; });
                                 }}),
    [](const ::testing::TestParamInfo<EndingCase> &row) { return std::string(row.param.name); });

TEST_F(Watcher, ExitStopsItPromptlyEvenDuringItsFirstDelay) {
    sim::set_time_scale(1);  // a real 10 s delay
    const int threads_before = test::thread_count();
    ASSERT_EQ(QV_ISP_Start(), 0);
    EXPECT_EQ(test::thread_count(), threads_before + 1);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(test::exits_cleanly(QV_ISP_Exit, threads_before));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_EQ(sim::call_count("API_ISP_GetAeInfo"), 0u);
    EXPECT_EQ(hook_calls.load(), 0);
}

TEST_F(Watcher, NoSampleAfterExitReturns) {
    const int threads_before = test::thread_count();
    ASSERT_EQ(QV_ISP_Start(), 0);
    wait_cycles(2);
    EXPECT_TRUE(test::exits_cleanly(QV_ISP_Exit, threads_before));
    const std::vector<sim::Call> calls = sim::journal();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().fn, "API_ISP_Exit") << "nothing after the SDK shutdown";
}

// What the watcher remembers when the hook fails: the watched byte is stored before the hook,
// the gain level and the IR-cut value only after it. A watcher started again afterwards
// therefore calls the hook on its first cycle for a changed gain or IR-cut value, but not for a
// changed watched byte.
struct StoreOrderCase {
    const char *name;
    void (*change)();
    int hook_calls_after_restart;
};

class WatcherStoreOrder : public Watcher, public ::testing::WithParamInterface<StoreOrderCase> {};

TEST_P(WatcherStoreOrder, TheFailedCycleKeepsOnlyTheWatchedByte) {
    const StoreOrderCase &c = GetParam();
    ASSERT_EQ(QV_ISP_Start(), 0);
    ASSERT_TRUE(test::eventually([] { return hook_calls.load() == 1; }));
    hook_result = 3;
    c.change();
    ASSERT_TRUE(test::eventually([] { return gIspWatchRun.load() == 0; }));
    ASSERT_EQ(hook_calls.load(), 2);

    hook_result = 0;
    const std::size_t samples = sim::call_count("API_ISP_GetAeInfo");
    ASSERT_EQ(QV_ISP_Start(), 0);
    ASSERT_TRUE(
        test::eventually([&] { return sim::call_count("API_ISP_GetAeInfo") >= samples + 2; }));
    EXPECT_EQ(hook_calls.load(), 2 + c.hook_calls_after_restart);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WatcherStoreOrder,
    ::testing::Values(
        StoreOrderCase{"WatchedByte", [] { sim::set_sysinfo_u8(1316, 9); }, 0},
        StoreOrderCase{"Gain",
                       [] { sim::with_state([](sim::State &s) { s.ae_info.u32TotalGain = 600; }); },
                       1},
        StoreOrderCase{"Ircut", [] { sim::with_state([](sim::State &s) { s.ircut_value = 1; }); },
                       1}),
    [](const ::testing::TestParamInfo<StoreOrderCase> &row) {
        return std::string(row.param.name);
    });

// The first delay and every period after a sample are one wait each, of 10 s and of 2 s.
TEST_F(Watcher, WaitsTenSecondsThenTwoSecondsAfterEachSample) {
    ASSERT_EQ(QV_ISP_Start(), 0);
    wait_cycles(3);
    QV_ISP_Exit();
    const std::vector<sim::Call> samples = sim::journal("API_ISP_GetAeInfo");
    std::vector<std::uint64_t> waits;
    for (const sim::TimedWait &wait : sim::timed_waits())
        if (wait.thread == samples.front().thread) waits.push_back(wait.requested_us);
    ASSERT_GE(waits.size(), samples.size());
    EXPECT_LE(waits.size(), samples.size() + 1);
    EXPECT_EQ(waits[0], 10000000u);
    for (std::size_t i = 1; i < waits.size(); ++i) EXPECT_EQ(waits[i], 2000000u) << i;
}

TEST(VarParam, DoesNothingAndSucceeds) {
    sim::reset();
    EXPECT_EQ(QV_ISP_SetVarParam(), 0);
    EXPECT_TRUE(sim::own_call_names().empty());
}

}  // namespace
}  // namespace ispctl
