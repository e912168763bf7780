// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Batches of runs from the outside: a sweep's table, its runs' files named by their points and the
// overlaid chart; a folder of scenarios; shards merged give the table of the whole; and what a
// sweep, a shard or a merge refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "tests/tools/child_process.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/outputs/time_ticks.h"
#include "tools/ispctl-sim/sweep/batch.h"

namespace ispctl::vcam {
namespace {

using support::read_file;
using support::TempDir;
using test::Finished;
using test::sim_command;
using ::testing::HasSubstr;

// A hot scene switches to the high-temperature set; the expectation holds only there.
constexpr const char *kHeat =
    "name: heat\nduration: 6\nscene: {sensor_temperature: 45}\n"
    "expect:\n  - final: {set_kind: high temperature}\n";

Finished run(std::vector<std::string> args) {
    test::SpawnOptions options;
    options.separate_stderr = true;
    args.insert(args.begin(), {"--module", CAMERA_MODULE, "--speed", "max"});
    return test::run_to_end(sim_command(args), options);
}

// The table without its last line when that names the results' folder.
std::string table_of(const std::string &out) {
    const std::size_t at = out.find("  results and each run's lines in ");
    return at == std::string::npos ? out : out.substr(0, at);
}

TEST(Sweep, TabulatesEachPointNamesItsFilesAndOverlaysTheCharts) {
    const test::TempScenario scenario(kHeat);
    TempDir dir;
    // Each --sweep takes one axis: the scenario may follow it.
    const Finished r =
        run({"--sweep", "sensor_temperature=45,90", "--sweep", "brightness=100,200", "--jobs", "2",
             "--report", dir.file("chart.svg"), "--metadata", dir.file("run.jsonl"), "--junit",
             dir.file("all.xml"), scenario.path()});
    EXPECT_EQ(r.status, kExitExpectationFailed) << r.out << r.err;
    // Four runs, the first axis varying slowest; only the hot ones load the set and meet the check.
    EXPECT_THAT(r.out,
                testing::ContainsRegex(
                    "\n  1 +sensor_temperature=45, brightness=100 +4 .* normal .* 0 of 1 met\n"));
    EXPECT_THAT(
        r.out,
        testing::ContainsRegex(
            "\n  4 +sensor_temperature=90, brightness=200 +0 .* high temperature .* 1 of 1 met\n"));
    EXPECT_THAT(r.out, HasSubstr("  2 of 4 runs ended well\n"));
    EXPECT_THAT(r.out, HasSubstr("  FAIL run 1 (sensor_temperature=45, brightness=100) "));
    for (const char *point :
         {"sensor_temperature=45,brightness=100", "sensor_temperature=90,brightness=200"}) {
        EXPECT_THAT(read_file(dir.file(std::string("run.") + point + ".jsonl")),
                    HasSubstr("\"type\":\"step\""));
        EXPECT_THAT(read_file(dir.file(std::string("chart.") + point + ".svg")), HasSubstr("<svg"));
    }
    const std::string chart = read_file(dir.file("chart.svg"));
    EXPECT_THAT(chart, HasSubstr("4 runs overlaid"));
    EXPECT_THAT(chart, HasSubstr(">sensor_temperature=90, brightness=200</text>"));
    EXPECT_EQ(std::count(chart.begin(), chart.end(), '<') > 0, true);
    const std::string junit = read_file(dir.file("all.xml"));
    EXPECT_EQ(
        test::run_to_end({"xmllint", "--noout", "--schema", JUNIT_XSD, dir.file("all.xml")}).status,
        0);
    EXPECT_THAT(junit, HasSubstr("<system-out>[    0.00] camera  heat, 1920x1080"));
    EXPECT_THAT(junit, testing::ContainsRegex(
                           "brightness=100\\]\" timestamp=\"[-0-9T:]+\" hostname=\"[^\"]+\" "
                           "tests=\"1\" failures=\"0\""));
}

// The table of a whole batch, and the same from its shards' results merged (whatever the order the
// results come in), for a folder of scenarios, a folder of recordings and a sweep.
TEST(Shards, MergedGiveTheTableOfTheWhole) {
    TempDir dir;
    const std::string scenarios = dir.file("scenarios");
    ::mkdir(scenarios.c_str(), 0755);
    std::ofstream(scenarios + "/a.yaml") << kHeat;
    std::ofstream(scenarios + "/b.yaml") << "duration: 3\nscene: {sensor_temperature: 90}\n";
    std::ofstream(scenarios + "/c.yaml") << "duration: 2\n";
    const std::string recordings = dir.file("recordings");
    ::mkdir(recordings.c_str(), 0755);
    for (const char *name :
         {"default-virtual.x86-64.rec", "recovery-virtual.x86-64.rec", "sample-host.x86-64.rec"})
        std::filesystem::copy_file(std::string(RECORDINGS_DIR) + "/" + name,
                                   recordings + "/" + name);
    const std::vector<std::vector<std::string>> batches = {{dir.file("scenarios"), "--jobs", "2"},
                                                           {"--replay", recordings, "--jobs", "2"},
                                                           {scenarios + "/a.yaml", "--sweep",
                                                            "kelvin=3000,5000,7000", "--sweep",
                                                            "sensor_temperature=40,95"}};
    for (const auto &batch : batches) {
        std::vector<std::string> whole_args = batch;
        whole_args.insert(whole_args.end(), {"--results", dir.file("whole")});
        const Finished whole = run(whole_args);
        ASSERT_THAT(whole.out, HasSubstr("runs ended well")) << whole.err;
        std::vector<std::string> merge{"--merge"};
        for (const char *shard : {"3/3", "1/3", "2/3"}) {
            const std::string results = dir.file(std::string("shard") + shard[0]);
            std::vector<std::string> args = batch;
            args.insert(args.end(), {"--shard", shard, "--results", results});
            const Finished part = run(args);
            EXPECT_THAT(part.out, HasSubstr("runs ended well")) << part.err;
            merge.push_back(results);
        }
        merge.insert(merge.end(), {"--junit", dir.file("merged.xml")});
        const Finished merged = run(merge);
        EXPECT_EQ(merged.status, whole.status) << merged.err;
        EXPECT_EQ(merged.out, table_of(whole.out));
        EXPECT_EQ(run({"--merge", dir.file("whole")}).out, table_of(whole.out));
        EXPECT_EQ(test::run_to_end(
                      {"xmllint", "--noout", "--schema", JUNIT_XSD, dir.file("merged.xml")})
                      .status,
                  0);
        std::filesystem::remove_all(dir.file("whole"));
        for (const char *n : {"shard1", "shard2", "shard3"})
            std::filesystem::remove_all(dir.file(n));
    }
}

TEST(Batches, RefuseWhatTheyCannotRun) {
    const test::TempScenario scenario(kHeat);
    TempDir dir;
    std::ofstream(dir.file("not.json")) << "{\"a\": 1}";
    struct Case {
        std::vector<std::string> args;
        const char *error;
    };
    const Case cases[] = {
        {{"--sweep", "colour=1,2"},
         "--sweep colour=1,2: colour is not a setting (see --list-settings)"},
        {{"--sweep", "kelvn=3000,5000"}, "or param-file: did you mean 'kelvin'?"},
        {{"--sweep", "brightness"}, "--sweep brightness: not KEY=V1,V2,..."},
        {{"--sweep", "brightness=1,,2"}, "--sweep brightness=1,,2: an empty value"},
        {{"--sweep", "brightness=100,300"},
         "--sweep brightness=300: setting brightness 300 is out of range (from 0 to 255)"},
        {{"--sweep", "light={to: 1}"}, "not a single value"},
        {{"--sweep", "param-file=/nonexistent.hex"},
         "--sweep param-file=/nonexistent.hex: cannot be read"},
        {{"--shard", "0/3"}, "--shard 0/3: not K/N with 1 <= K <= N"},
        {{"--shard", "4/3"}, "--shard 4/3: not K/N"},
        {{"--shard", "1/x"}, "--shard 1/x: not K/N"},
        {{"--merge", dir.file("not.json")}, "not a run's result"},
        {{"--merge", "/nonexistent.json"}, "--merge /nonexistent.json: cannot be read"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        if (args[0] != "--merge") args.insert(args.begin(), scenario.path());
        const Finished r = run(args);
        EXPECT_EQ(r.status, kExitUsage) << c.error;
        EXPECT_THAT(r.err, HasSubstr(c.error));
        EXPECT_EQ(r.out, "") << c.error;
    }
}

// Ticks of 1, 2 or 5 times a power of ten, in seconds, minutes or hours, and labels to match.
TEST(TimeTicks, StepOneTwoFiveWithClockLabels) {
    EXPECT_DOUBLE_EQ(tick_step(10, 12), 1);
    EXPECT_DOUBLE_EQ(tick_step(95, 12), 10);
    EXPECT_DOUBLE_EQ(tick_step(3600, 12), 300);
    EXPECT_DOUBLE_EQ(tick_step(36000, 12), 3000);
    EXPECT_DOUBLE_EQ(tick_step(360000, 12), 36000);
    EXPECT_EQ(tick_label(5, 10), "5");
    EXPECT_EQ(tick_label(300, 3000), "5:00");
    EXPECT_EQ(tick_label(5400, 7200), "1:30");
    EXPECT_STREQ(tick_unit(3600), "h:mm");
}

// A virtual-time run keeps to the CPU it starts on, so runs side by side are each given a CPU of
// their own rather than left to start, and stay, on a shared one.
TEST(Batches, RunsSideBySideKeepToCpusOfTheirOwn) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "a single processor";
    const int parallel = std::min(CPU_COUNT(&allowed), 4);
    std::vector<sweep::Job> jobs(static_cast<std::size_t>(parallel));
    for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].index = i;
    // Each run's status: the one CPU it may use, or 255 when it may use several.
    const sweep::RunOne cpu_of_run = [](const sweep::Job &, std::vector<CheckResult> *) {
        cpu_set_t mine;
        if (::sched_getaffinity(0, sizeof mine, &mine) != 0 || CPU_COUNT(&mine) != 1) return 255;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &mine)) return cpu;
        return 255;
    };
    TempDir dir;
    std::vector<int> cpus;
    for (const sweep::RunResult &r :
         sweep::run_jobs(jobs, parallel, dir.path(), cpu_of_run, nullptr)) {
        EXPECT_NE(r.status, 255) << "run " << r.index << " may use several CPUs";
        EXPECT_TRUE(CPU_ISSET(r.status, &allowed)) << r.status;
        cpus.push_back(r.status);
    }
    ASSERT_EQ(cpus.size(), jobs.size());
    std::sort(cpus.begin(), cpus.end());
    EXPECT_EQ(std::unique(cpus.begin(), cpus.end()), cpus.end()) << "two runs share a CPU";
}

}  // namespace
}  // namespace ispctl::vcam
