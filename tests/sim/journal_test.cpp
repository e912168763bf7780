// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulator's journal switch: with the journal off, platform calls still do their simulated
// work, count, take their faults and scripted values and capture log lines, but add nothing to the
// journal; turning it on again, or reset(), journals the next calls.
#include <gtest/gtest.h>

#include "platform/host_services.h"
#include "platform/isp_sdk.h"
#include "platform/sensor_driver.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

class SimJournal : public test::SimTest {};

TEST_F(SimJournal, OffCallsStillWorkCountAndTakeFaultsAndScripts) {
    API_ISP_Run();  // one call journaled before the switch
    sim::set_journal(false);
    sim::script("API_ISP_Run", {7});
    sim::fail("API_ISP_Run", -5, 3, 1);
    sim::script("API_ISP_GetVIState", {3});

    EXPECT_EQ(API_ISP_Run(), 7);   // scripted
    EXPECT_EQ(API_ISP_Run(), 0);   // simulated
    EXPECT_EQ(API_ISP_Run(), -5);  // injected
    ViState vi{};
    EXPECT_EQ(API_ISP_GetVIState(&vi), 0);
    EXPECT_EQ(vi.u32State, 3u);
    EXPECT_EQ(Sensor_Write(0x30, 0x1234), 0);
    EXPECT_EQ(Sensor_Read(0x30), 0x1234);
    LogTrace("quiet %d\n", 1);

    const sim::State s = sim::state();
    EXPECT_EQ(s.run_steps, 4u);  // the journaled one too
    EXPECT_EQ(s.run_failures, 2u);
    EXPECT_EQ(s.vi_state.u32State, 3u);
    EXPECT_EQ(sim::call_count("API_ISP_Run"), 4u);
    EXPECT_EQ(sim::call_count("Sensor_Read"), 1u);
    EXPECT_EQ(sim::count_logs_containing("quiet 1\n"), 1u);
    EXPECT_EQ(sim::call_names(), std::vector<std::string>{"API_ISP_Run"});
}

TEST_F(SimJournal, OnAgainAndResetJournalTheNextCalls) {
    sim::set_journal(false);
    API_ISP_Run();
    sim::set_journal(true);
    ViState vi{};
    API_ISP_GetVIState(&vi);
    const std::vector<sim::Call> calls = sim::journal();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fn, "API_ISP_GetVIState");
    EXPECT_EQ(calls[0].args, std::vector<long long>{0});  // the state word it handed back
    EXPECT_NE(calls[0].end, 0u);

    sim::set_journal(false);
    sim::reset();
    API_ISP_Run();
    EXPECT_EQ(sim::call_names(), std::vector<std::string>{"API_ISP_Run"});
}

// The module runs as usual with the journal off: its run loop steps and its calls are counted.
TEST_F(SimJournal, ModuleRunsWithTheJournalOff) {
    sim::set_journal(false);
    bring_up();
    const std::size_t steps = sim::call_count("API_ISP_Run");
    ASSERT_TRUE(test::eventually([&] { return sim::call_count("API_ISP_Run") > steps + 2; }));
    EXPECT_EQ(sim::journal_size(), 0u);
    EXPECT_EQ(QV_ISP_Exit(), 0);
    EXPECT_GE(sim::call_count("API_ISP_Exit"), 1u);
    EXPECT_EQ(sim::journal_size(), 0u);
}

}  // namespace
}  // namespace ispctl
