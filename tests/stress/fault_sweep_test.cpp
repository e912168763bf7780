// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Every platform call of bring-up failing in turn: Init gives that step's result, and neither
// the failed bring-up nor the shutdown after it leaves a thread, a file or heap behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/threads.h"
#include "tests/stress/footprint.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

enum class Injection {
    Fault,             // the call returns the code instead of working
    NoSysInfo,         // GetSysInfo returns null
    MissingParamFile,  // the parameter file cannot be opened
};

struct BringUpFault {
    const char *fn;  // the platform call
    int nth;         // which of its calls during bring-up fails (1 = the first)
    Injection injection;
    int code;    // what the failing call returns
    int result;  // what QV_ISP_Init then returns
};

// One row for every platform call that bring-up makes (log calls aside). When bring-up gains a
// call, the coverage test below names it: add its row here.
const BringUpFault kBringUpFaults[] = {
    {"GetSysInfo", 1, Injection::NoSysInfo, 0, -1},
    {"API_ISP_MemInit", 1, Injection::Fault, 5, 5},
    {"API_ISP_EnableCircularErrStopFlow", 1, Injection::Fault, 7, 7},
    {"API_ISP_GetBinAddr", 1, Injection::Fault, 3, -1},
    {"FHAdv_Isp_SensorInit", 1, Injection::Fault, -2, -1},
    {"API_ISP_SensorRegCb", 1, Injection::Fault, 4, -1},
    {"API_ISP_SensorInit", 1, Injection::Fault, 6, -1},
    {"API_ISP_SetSensorFmt", 1, Injection::Fault, 8, -1},
    {"API_ISP_Init", 1, Injection::Fault, 9, -1},
    {"fopen", 1, Injection::MissingParamFile, 0, -1},
    {"API_ISP_LoadIspParam", 1, Injection::Fault, 10, 0},  // its result is not used
    // The effect-baseline reads: a failed read keeps its baseline; Init goes on.
    {"API_ISP_GetContrastCfg", 1, Injection::Fault, 14, 0},
    {"API_ISP_GetSaturation", 1, Injection::Fault, 15, 0},
    {"API_ISP_GetApcCfg", 1, Injection::Fault, 16, 0},
    {"API_ISP_GetAeCfg", 1, Injection::Fault, 17, 0},
    {"QV_SET_LoadISPHexFileType", 1, Injection::Fault, 12, 0},  // nor is this one's
    {"API_ISP_GetViAttr", 1, Injection::Fault, 11, -1},
    // The masked write of the integration time cannot locate the memory; Init goes on.
    {"API_ISP_GetBinAddr", 2, Injection::Fault, 13, 0},
};

bool is_log_call(const std::string &fn) {
    return fn == "LogTrace" || fn == "QV_SYSLOG" || fn == "QV_SYSERROR";
}

// The platform calls of one good bring-up, each with its number among the calls of its function:
// everything before the run loop's first step.
std::vector<std::pair<std::string, int>> bring_up_calls() {
    test::restart_sim(1);
    int rc = -1;
    {
        test::SilencedStdout quiet;
        rc = QV_ISP_Init();
    }
    EXPECT_EQ(rc, 0);
    test::eventually([] { return sim::call_count("API_ISP_Run") > 0; });
    // Init's own calls, made on this thread; the module's threads left out.
    const std::vector<std::string> names = sim::own_call_names();
    QV_ISP_Exit();
    std::vector<std::pair<std::string, int>> calls;
    for (const std::string &fn : names) {
        if (is_log_call(fn)) continue;
        const auto nth = std::count_if(calls.begin(), calls.end(),
                                       [&](const auto &call) { return call.first == fn; });
        calls.emplace_back(fn, static_cast<int>(nth) + 1);
    }
    return calls;
}

TEST(FaultSweep, HasARowForEveryPlatformCallOfBringUp) {
    const std::vector<std::pair<std::string, int>> calls = bring_up_calls();
    ASSERT_FALSE(calls.empty());
    for (const auto &[fn, nth] : calls) {
        const bool covered = std::any_of(std::begin(kBringUpFaults), std::end(kBringUpFaults),
                                         [&](const BringUpFault &row) {
                                             return row.injection != Injection::MissingParamFile &&
                                                    row.fn == fn && row.nth == nth;
                                         });
        EXPECT_TRUE(covered) << "bring-up makes call " << nth << " of " << fn
                             << ", which kBringUpFaults has no row for";
    }
    for (const BringUpFault &row : kBringUpFaults) {
        if (row.injection == Injection::MissingParamFile) continue;
        EXPECT_NE(std::find(calls.begin(), calls.end(),
                            std::make_pair(std::string(row.fn), row.nth)),
                  calls.end())
            << "bring-up no longer makes call " << row.nth << " of " << row.fn;
    }
}

class FaultSweep : public ::testing::TestWithParam<BringUpFault> {
protected:
    void TearDown() override { QV_ISP_Exit(); }
};

TEST_P(FaultSweep, GivesTheStepsResultAndLeavesNothingBehind) {
    const BringUpFault &c = GetParam();
    constexpr double kTimeScale = 20;
    test::TempFile missing("absent.hex");
    test::SilencedStdout quiet;
    test::warm_up(kTimeScale);
    const test::Footprint before = test::footprint();

    switch (c.injection) {
    case Injection::Fault:
        sim::fail(c.fn, c.code, c.nth, 1);
        break;
    case Injection::NoSysInfo:
        sim::set_sysinfo_present(false);
        break;
    case Injection::MissingParamFile:
        sim::set_param_file(missing.path());
        break;
    }
    EXPECT_EQ(QV_ISP_Init(), c.result);
    EXPECT_EQ(sim::open_param_files(), 0);
    if (c.result != 0) {
        // A failed bring-up starts no thread.
        EXPECT_EQ(support::thread_count(), before.threads);
        EXPECT_EQ(sim::call_count("API_ISP_Run"), 0u);
    } else {
        EXPECT_TRUE(test::eventually([] { return sim::call_count("API_ISP_Run") > 0; }));
    }
    EXPECT_EQ(QV_ISP_Exit(), 0);
    test::restart_sim(kTimeScale);

    EXPECT_TRUE(test::eventually([&] { return support::thread_count() == before.threads; }))
        << support::thread_count() << " threads, " << before.threads << " before";
    const test::Footprint after = test::footprint();
    EXPECT_EQ(after.fds, before.fds);
    EXPECT_EQ(after.param_files, 0);
    EXPECT_EQ(after.heap.bytes, before.heap.bytes);
    EXPECT_EQ(after.heap.blocks, before.heap.blocks);
}

std::string row_name(const ::testing::TestParamInfo<BringUpFault> &info) {
    return std::string(info.param.fn) + "_" + std::to_string(info.param.nth);
}

INSTANTIATE_TEST_SUITE_P(EachCall, FaultSweep, ::testing::ValuesIn(kBringUpFaults), row_name);

}  // namespace
}  // namespace ispctl
