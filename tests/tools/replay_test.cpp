// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The desk loop through the programs: a scenario recorded with the recording build under the
// virtual camera tells the scenario's seconds and replays against the build that made it, in
// virtual and in real time; a replay shows the module's output stamped with replay time and,
// with -v, every replayed call; and a replay that could never end (its host call waiting for a
// run loop that no replayed call starts) ends with its report and the divergence's status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ispctl/records.h"
#include "recording/reader/recording.h"
#include "sim/sim.h"
#include "support/files.h"
#include "tests/support/fixture.h"
#include "tests/tools/child_process.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/replay/replay.h"

namespace ispctl::vcam {
namespace {

using test::Finished;
using test::run_to_end;
using test::sim_command;
using test::TempFile;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the virtual camera with the recording build, recording into path.
Finished record(const std::string &path, std::vector<std::string> args) {
    args.insert(args.end(), {"--module", RECORDING_MODULE});
    ::setenv("ISPCTL_RECORD", path.c_str(), 1);
    Finished r = run_to_end(sim_command(args));
    ::unsetenv("ISPCTL_RECORD");
    return r;
}

Finished replay(const std::string &path, const std::vector<std::string> &more = {}) {
    std::vector<std::string> args{"--replay", path};
    args.insert(args.end(), more.begin(), more.end());
    return run_to_end(sim_command(args));
}

struct DeskCase {
    const char *name;
    std::vector<std::string> run;
    double seconds;  // scenario seconds the run lasts
    // Fresh recordings made until one replays: a run in real time may, rarely, hold the one race
    // a replay cannot reproduce (docs/field-recording.md, the replay: a setter that read the run
    // loop's flag in the instant between the run loop's first step returning and the flag going
    // up, on a busy machine); a run in virtual time never does.
    int attempts;
};

class DeskRecording : public ::testing::TestWithParam<DeskCase> {};

// The recording's times are the scenario's: in virtual time as fast as the machine goes (far less
// real time than scenario time), and in real time at ten times the camera's speed.
TEST_P(DeskRecording, TellsTheScenariosSecondsAndReplaysWithItsBuild) {
    std::string reports;
    for (int attempt = 1; attempt <= GetParam().attempts; ++attempt) {
        TempFile file("desk" + std::to_string(attempt) + ".rec");
        const Finished run = record(file.path(), GetParam().run);
        ASSERT_EQ(run.status, kExitOk) << run.out;
        const recording::Recording recorded = recording::read_recording_file(file.path());
        ASSERT_TRUE(recorded.valid) << recorded.error;
        double begin_us = 1e300, end_us = 0;
        for (const base::Call &c : recorded.calls) {
            begin_us = std::min(begin_us, c.begin_us);
            end_us = std::max(end_us, c.end_us);
        }
        // From the module's load to its Exit, the scenario's seconds (give or take Exit's own
        // time, and in real time the start-up before the scenario's clock starts).
        EXPECT_GT((end_us - begin_us) / 1e6, GetParam().seconds - 0.5);
        EXPECT_LT((end_us - begin_us) / 1e6, GetParam().seconds + 1);

        const Finished r = replay(file.path());
        if (r.status == kExitOk) {
            EXPECT_THAT(r.out, HasSubstr("The whole recording replayed: every call as recorded"));
            return;
        }
        reports += "attempt " + std::to_string(attempt) + ", status " + std::to_string(r.status) +
                   ":\n" + r.out.substr(std::min(r.out.size(), r.out.find("divergence"))) + "\n";
    }
    ADD_FAILURE() << "no recording replayed with status 0:\n" << reports;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DeskRecording,
    ::testing::Values(
        DeskCase{"VirtualTime", {"--speed", "max", "--duration", "20"}, 20, 1},
        DeskCase{"RealTimeAtSpeed10", {"--realtime", "--speed", "10", "--duration", "4"}, 4, 3}),
    [](const ::testing::TestParamInfo<DeskCase> &p) { return std::string(p.param.name); });

// What a replay prints: the module's lines stamped with replay time as a scenario run stamps
// them, the host's calls, and with -v each replayed platform call as a `call` line.
TEST(ReplayLines, AreStampedAndVerboseShowsEveryCall) {
    TempFile file("lines.rec");
    ASSERT_EQ(record(file.path(), {"--speed", "max", "--duration", "12"}).status, kExitOk);
    const Finished plain = replay(file.path());
    ASSERT_EQ(plain.status, kExitOk) << plain.out;
    EXPECT_THAT(plain.out, HasSubstr("[    0.00] camera  QV_ISP_Init()\n"));
    EXPECT_THAT(plain.out, HasSubstr("[    0.00] module  [QV_ISP_Init - "));
    EXPECT_THAT(plain.out, HasSubstr("[    4.00] camera  set_brightness()\n"));
    EXPECT_THAT(plain.out, Not(HasSubstr("] call    ")));

    const Finished verbose = replay(file.path(), {"-v"});
    ASSERT_EQ(verbose.status, kExitOk) << verbose.out;
    EXPECT_THAT(verbose.out,
                HasSubstr("[    0.00] call    @0.000 [1 host] API_ISP_MemInit(2592, 1944) = 0\n"));
    EXPECT_THAT(verbose.out,
                HasSubstr("[    4.00] call    @4.000 [2 run loop] API_ISP_Run() = 0\n"));
    // The settings watcher's first sample, 10 s after Start.
    EXPECT_TRUE(std::regex_search(
        verbose.out,
        std::regex(
            R"(\[   10\.00\] call    @10\.000 \[\d settings watcher\] QV_GET_IRCUT_VALUE\(\) = 0\n)")))
        << verbose.out.substr(0, 4000);
    std::size_t calls = 0;
    for (std::size_t at = 0; (at = verbose.out.find("] call    @", at)) != std::string::npos; ++at)
        ++calls;
    const recording::Recording recorded = recording::read_recording_file(file.path());
    std::size_t platform = 0;
    for (const base::Call &c : recorded.calls) platform += c.side == base::Side::Platform;
    EXPECT_EQ(calls, platform);
}

// A replay is a run: the files a scenario run writes are written from the replayed calls (the
// metadata the same as that which ispctl-rec converts from the recording itself), --duration
// replays the recording's first seconds, and what only a scenario run has is refused, named.
TEST(ReplayOutputs, AreThoseOfTheReplayedRun) {
    support::TempDir dir;
    const std::string rec = dir.file("run.rec");
    ASSERT_EQ(record(rec, {"--speed", "max", "--duration", "20"}).status, kExitOk);
    const std::string metadata = dir.file("replay.jsonl"), trace = dir.file("replay.json"),
                      junit = dir.file("replay.xml"), chart = dir.file("replay.svg"),
                      converted = dir.file("recording.jsonl");
    const Finished r = replay(rec, {"--metadata", metadata, "--trace", trace, "--junit", junit,
                                    "--report", chart});
    ASSERT_EQ(r.status, kExitOk) << r.out << r.err;
    ASSERT_EQ(run_to_end(test::tool_command(ISPCTL_REC, {rec, "--metadata", converted})).status, 0);
    const Finished same = run_to_end(sim_command({"--compare", converted, metadata}));
    EXPECT_EQ(same.status, 0) << same.out;
    EXPECT_THAT(same.out, HasSubstr("metadata: the same: 20 steps"));
    EXPECT_THAT(support::read_file(trace), HasSubstr("\"run loop (isp_proc)\""));
    EXPECT_THAT(support::read_file(junit), HasSubstr(" name=\"replay of " + rec + "\" "));
    EXPECT_THAT(support::read_file(junit), HasSubstr(" tests=\"1\" failures=\"0\" "));
    EXPECT_THAT(support::read_file(junit), HasSubstr(" name=\"every call as recorded\""));
    EXPECT_THAT(support::read_file(chart), HasSubstr("<svg"));

    const Finished shorter = replay(rec, {"--duration", "6.5", "--metadata", metadata});
    EXPECT_EQ(shorter.status, kExitOk) << shorter.out;
    EXPECT_THAT(shorter.out,
                HasSubstr(
                    "] replay  replayed to 6.5 s (--duration): every call as recorded to there\n"));
    const std::string lines = support::read_file(metadata);
    EXPECT_THAT(lines, HasSubstr("\"t\":5.98,"));
    EXPECT_THAT(lines, Not(HasSubstr("\"t\":6.98,")));

    // A window of the trace: only what overlaps 2..3 s, the calls of that second all there.
    const Finished windowed =
        replay(rec, {"--trace", trace, "--trace-from", "2", "--trace-to", "3"});
    ASSERT_EQ(windowed.status, kExitOk) << windowed.out;
    const std::string events = support::read_file(trace);
    std::size_t runs = 0;
    for (std::size_t at = 0;
         (at = events.find("\"name\":\"API_ISP_Run\",\"cat\":\"isp step\",\"ts\":", at)) !=
         std::string::npos;
         ++runs) {
        at = events.find("\"ts\":", at) + 5;
        const long long ts = std::stoll(events.substr(at, 12));
        EXPECT_GE(ts, 2000000 - 20000);
        EXPECT_LE(ts, 3000000);
    }
    EXPECT_GE(runs, 50u);
    EXPECT_LE(runs, 52u);

    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--trace-from", "2"}, "--trace-from: only with --trace"},
        {{"--trace", trace, "--trace-from", "3", "--trace-to", "2"},
         "the window ends before it begins"},
        {{"scenarios/default.yaml"}, "plays no scenario (scenarios/default.yaml)"},
        {{"--check"}, "--check reads a scenario"},
        {{"--print-default"}, "--print-default is not a replay's"},
        {{"--list-settings"}, "--list-settings is not a replay's"},
        {{"--realtime"}, "in virtual time only, not with --realtime"},
        {{"--trace", "-", "--metadata", "-"}, "only one output can go to standard output"},
    };
    for (const auto &[options, says] : refused) {
        const Finished no = replay(rec, options);
        EXPECT_EQ(no.status, kExitUsage) << options.front();
        EXPECT_THAT(no.out + no.err, HasSubstr(says));
        EXPECT_THAT(no.out, Not(HasSubstr("camera  QV_ISP_Init")));
    }
}

// A host with two threads: the first host call a setter on a thread of its own, before Init,
// waiting for the run loop; the main thread's Init then lets it go. The replay plays the first
// host call's thread alone, so no run loop ever comes: the setter would wait for good.
TEST(ReplayThatCannotEnd, EndsWithItsReport) {
    TempFile file("endless.rec");
    sim::reset();
    sim::set_time_scale(20);
    sim::set_picture_size(1920, 1080);
    ::setenv("ISPCTL_RECORD", file.path().c_str(), 1);
    void *module = ::dlopen(RECORDING_MODULE, RTLD_NOW | RTLD_LOCAL);
    ::unsetenv("ISPCTL_RECORD");
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto *create = reinterpret_cast<IspDev *(*)(IspDev *)>(::dlsym(module, "CreateIspDev"));
    auto *brighten = reinterpret_cast<int (*)(unsigned)>(::dlsym(module, "QV_ISP_SetBrightAttr"));
    ASSERT_TRUE(create != nullptr && brighten != nullptr);
    std::atomic<int> brightened{-1};
    std::thread setter([&] { brightened = brighten(150); });
    ASSERT_TRUE(test::eventually([] {
        for (const std::string &line : sim::trace_lines())
            if (line.find("gISPisRun == 0") != std::string::npos) return true;
        return false;
    }));
    IspDev dev{};
    create(&dev);
    test::capture_stdout([&] { EXPECT_EQ(dev.Init(), 0); });
    setter.join();
    EXPECT_EQ(brightened, 0);
    EXPECT_EQ(dev.Exit(), 0);
    ::dlclose(module);

    const Finished r = replay(file.path());
    EXPECT_EQ(r.status, kExitDiverged) << r.out;
    EXPECT_THAT(
        r.out,
        HasSubstr(
            "] replay  the replay cannot end: the host's call 1 QV_ISP_SetBrightAttr(150) has "
            "not returned at "));
    EXPECT_THAT(r.out, HasSubstr("divergence on host (camera application), its call "));
}

}  // namespace
}  // namespace ispctl::vcam
