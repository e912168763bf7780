// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// What ispctl-rec tells of a broken camera's recording without a module: the sensor bus failing
// from 10 s on is in its summary (the failed calls by function, the worker's own explanation
// among the log lines), in its story (one line for the run of failures) and in its chart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/files.h"
#include "tests/tools/child_process.h"
#include "tools/ispctl-sim/camera/camera.h"

namespace ispctl::vcam {
namespace {

using test::Finished;
using test::run_to_end;
using ::testing::HasSubstr;

TEST(RecordingStory, TellsTheCauseFromTheRecordingAlone) {
    support::TempDir dir;
    const std::string rec = dir.file("bus.rec"), chart = dir.file("bus.svg");
    const test::TempScenario scenario(
        "name: \"sensor bus\"\nduration: 20\ntimeline:\n  - at: 10\n"
        "    platform_failure: {call: Sensor_Read, times: -1, code: -1}\n");
    ::setenv("ISPCTL_RECORD", rec.c_str(), 1);
    const Finished run = run_to_end(
        test::sim_command({scenario.path(), "--speed", "max", "--module", RECORDING_MODULE}));
    ::unsetenv("ISPCTL_RECORD");
    ASSERT_EQ(run.status, kExitOk) << run.out;
    // The module's line carries its source line, which any edit of the worker moves.
    const std::string explanation =
        "adaptive worker \\(isp_DynamicLoadHEXProc\\): isp_DynamicLoadHEXProc [0-9]+ sensor temperature read "
        "failed \\(-1\\): no parameter-set switch until it reads again";

    const Finished summary = run_to_end(test::tool_command(ISPCTL_REC, {rec}));
    ASSERT_EQ(summary.status, 0) << summary.out;
    // The module's version line as the run told it, from the recording's header.
    std::smatch told;
    ASSERT_TRUE(
        std::regex_search(run.out, told,
                          std::regex("camera  version: (ispctl [^ ]+ build-id [0-9a-f]+)\n")))
        << run.out;
    EXPECT_THAT(summary.out, HasSubstr("UTC\nmodule: " + told[1].str() + "\n"));
    EXPECT_THAT(summary.out, HasSubstr("threads by role:\n  host (camera application): thread "));
    EXPECT_THAT(summary.out, HasSubstr("\n  run loop (isp_proc): thread "));
    // Six reads a cycle, one cycle a second, from 10 s to 19 s.
    EXPECT_THAT(summary.out,
                HasSubstr("failed calls:\n  Sensor_Read: 60 (first at 10.000 s, -1)\n"));
    EXPECT_THAT(summary.out, HasSubstr("parameter-set loads: 0, failed 0\npipeline resets: 0\n"));
    EXPECT_THAT(summary.out, ::testing::ContainsRegex("\n  10\\.000 s  x1  " + explanation + "\n"));

    const Finished story = run_to_end(test::tool_command(ISPCTL_REC, {rec, "--story"}));
    ASSERT_EQ(story.status, 0) << story.out;
    EXPECT_THAT(story.out, HasSubstr("[    0.00] camera  QV_ISP_Init = 0\n"));
    EXPECT_THAT(story.out, HasSubstr("[    0.00] camera  version: " + told[1].str() + "\n"));
    EXPECT_THAT(story.out,
                HasSubstr(
                    "[   10.00] failed  adaptive worker (isp_DynamicLoadHEXProc): Sensor_Read = -1 "
                    "(60 times, to 19.000 s)\n"));
    EXPECT_THAT(story.out, HasSubstr("[   20.00] camera  QV_ISP_Exit = 0\n"));
    EXPECT_THAT(story.out, ::testing::EndsWith("[   20.00] the recording ends at 20.000 s\n"));
    EXPECT_THAT(story.out, ::testing::Not(HasSubstr("GetSysInfo")));

    // The trace's window: every call slice overlaps 12 s to 14 s; a window without a trace, or
    // one that ends before it begins, is refused.
    const std::string traced = dir.file("window.json");
    const Finished window =
        run_to_end(test::tool_command(ISPCTL_REC, {rec, "--trace", traced, "--trace-from", "12",
                                                   "--trace-to", "14"}));
    ASSERT_EQ(window.status, 0) << window.out;
    const std::string json = support::read_file(traced);
    std::size_t slices = 0;
    for (std::size_t at = json.find("{\"ph\":\"X\""); at != std::string::npos;
         at = json.find("{\"ph\":\"X\"", at + 1)) {
        const long long ts = std::stoll(json.substr(json.find("\"ts\":", at) + 5));
        const long long dur = std::stoll(json.substr(json.find("\"dur\":", at) + 6));
        EXPECT_TRUE(ts <= 14000000 && ts + dur >= 12000000) << json.substr(at, 120);
        ++slices;
    }
    EXPECT_GT(slices, 100u);
    for (const std::vector<std::string> &wrong :
         {std::vector<std::string>{rec, "--trace-from", "3"},
          std::vector<std::string>{rec, "--trace", traced, "--trace-from", "3", "--trace-to", "2"},
          std::vector<std::string>{rec, "--trace", traced, "--trace-to", "-1"}}) {
        const Finished refused = run_to_end(test::tool_command(ISPCTL_REC, wrong), {true, {}});
        EXPECT_EQ(refused.status, 1) << wrong.back();
    }

    const Finished drawn = run_to_end(test::tool_command(ISPCTL_REC, {rec, "--report", chart}));
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    const std::string svg = support::read_file(chart);
    EXPECT_THAT(svg, HasSubstr("<text x=\"120\" y=\"20\" font-size=\"14\">" + rec + "</text>"));
    // The temperature line runs the whole 20 s: a point at least every second.
    const std::size_t line = svg.find("<polyline");
    ASSERT_NE(line, std::string::npos);
    const std::string points = svg.substr(line, svg.find("/>", line) - line);
    EXPECT_GE(std::count(points.begin(), points.end(), ','), 20);
}

// A recording from a build that wrote no version line in its header still reads, and says so.
TEST(RecordingStory, OfAnOlderRecordingSaysItsVersionIsNotRecorded) {
    const Finished summary = run_to_end(test::tool_command(ISPCTL_REC, {CAPPED_RECORDING}));
    ASSERT_EQ(summary.status, 0) << summary.out;
    EXPECT_THAT(summary.out, HasSubstr("UTC\nmodule: version not recorded\ncalls: "));
    const Finished story =
        run_to_end(test::tool_command(ISPCTL_REC, {CAPPED_RECORDING, "--story"}));
    ASSERT_EQ(story.status, 0) << story.out;
    EXPECT_THAT(story.out, ::testing::Not(HasSubstr("version: ")));
}

}  // namespace
}  // namespace ispctl::vcam
