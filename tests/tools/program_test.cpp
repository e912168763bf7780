// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The ispctl-sim program from the outside: its command line (version, settings list, usage errors
// with status 2 before anything runs, output paths checked first),
// the module's output in causal order with the host's calls, and a module built with the camera's
// own paths run unchanged; a trace of a scenario whose calls take time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "tests/support/fixture.h"
#include "tests/tools/child_process.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/scenario/scenario.h"

namespace ispctl::vcam {
namespace {

using test::Finished;
using test::run_to_end;
using test::sim_command;
using test::SpawnOptions;
using test::TempScenario;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

Finished run_sim(const std::vector<std::string> &args, bool separate_stderr = true) {
    SpawnOptions options;
    options.separate_stderr = separate_stderr;
    return run_to_end(sim_command(args), options);
}

using support::read_file;

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    const char *message;  // the one line on standard error, after "ispctl-sim: "
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

// One line naming the option and the value, status 2, and the module never loaded.
TEST_P(UsageErrors, ExitTwoWithOneLineBeforeAnythingRuns) {
    std::vector<std::string> args = {"--module", FAKE_MODULE};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Finished run = run_sim(args);
    EXPECT_EQ(run.status, kExitUsage) << run.err;
    EXPECT_THAT(run.err, StartsWith(std::string("ispctl-sim: ") + GetParam().message));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");  // nothing ran: the fake module would have said so
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrors,
    ::testing::Values(
        UsageCase{"NegativeDuration",
                  {"--duration", "-1"},
                  "--duration -1: out of range (more than 0, up to 1000000)"},
        UsageCase{"DurationNotANumber", {"--duration", "long"}, "--duration long: not a number"},
        UsageCase{"SpeedTooLow",
                  {"--speed", "0"},
                  "--speed 0: out of range (from 0.01 to 1000, or max)"},
        UsageCase{"SpeedTooHigh",
                  {"--speed", "5000"},
                  "--speed 5000: out of range (from 0.01 to 1000, or max)"},
        UsageCase{"SpeedMaxInRealTime",
                  {"--realtime", "--speed", "max"},
                  "--speed max: only in virtual time, not with --realtime"},
        UsageCase{"HexadecimalSpeed", {"--speed", "0x10"}, "--speed 0x10: not a number"},
        UsageCase{"UnknownOption",
                  {"--sped", "3"},
                  "The following argument was not expected: --sped"},
        UsageCase{"MissingValue", {"--report"}, "--report: 1 required TEXT missing"},
        UsageCase{"TwoScenarios",
                  {"a.yaml", "b.yaml"},
                  "The following argument was not expected: b.yaml"},
        UsageCase{
            "ReportInAMissingFolder",
            {"--report", "/nonexistent/dir/run.svg"},
            "--report /nonexistent/dir/run.svg: cannot be written: /nonexistent/dir: No such file or directory"},
        UsageCase{"ReportIsAFolder",
                  {"--report", "/tmp"},
                  "--report /tmp: cannot be written: is a directory"},
        UsageCase{"ReportUnderAFile",
                  {"--report", "/etc/passwd/run.svg"},
                  "--report /etc/passwd/run.svg: cannot be written: Not a directory"},
        UsageCase{
            "HexLogInAMissingFolder",
            {"--hex-log", "/nonexistent/log"},
            "--hex-log /nonexistent/log: cannot be written: /nonexistent: No such file or directory"},
        UsageCase{
            "JunitInAMissingFolder",
            {"--junit", "/nonexistent/j.xml"},
            "--junit /nonexistent/j.xml: cannot be written: /nonexistent: No such file or directory"},
        UsageCase{"TraceIsAFolder",
                  {"--trace", "/tmp"},
                  "--trace /tmp: cannot be written: is a directory"},
        UsageCase{"MetadataUnderAFile",
                  {"--metadata", "/etc/passwd/m.jsonl"},
                  "--metadata /etc/passwd/m.jsonl: cannot be written: Not a directory"},
        UsageCase{"MissingParamFile",
                  {"--param-file", "/nonexistent/p.hex"},
                  "--param-file /nonexistent/p.hex: cannot be read: No such file or directory"},
        UsageCase{"ParamFileIsAFolder",
                  {"--param-file", "/tmp"},
                  "--param-file /tmp: cannot be read: is a directory, not a regular file"},
        UsageCase{
            "ParamFileIsADevice",
            {"--param-file", "/dev/zero"},
            "--param-file /dev/zero: cannot be read: is a character device, not a regular file"},
        UsageCase{
            "HexLogIsADevice",
            {"--hex-log", "/dev/null"},
            "--hex-log /dev/null: cannot be written: is a character device, not a regular file"},
        UsageCase{"HexLogOnStandardOutput",
                  {"--hex-log", "-"},
                  "--hex-log -: the module appends its entries to a file; name one"},
        UsageCase{"TwoOutputsOnStandardOutput",
                  {"--junit", "-", "--trace", "-"},
                  "--junit - and --trace -: only one output can go to standard output"}),
    [](const auto &test_case) { return std::string(test_case.param.name); });

// A scenario that is no file is refused with its reason and status 2, before the module loads;
// the endless /dev/zero included.
TEST(ProgramScenarioFiles, AreRefusedBeforeTheModuleLoads) {
    for (const std::string path : {"/tmp", "/dev/zero", "/nonexistent/s.yaml"}) {
        const Finished run = run_sim({"--module", FAKE_MODULE, path});
        EXPECT_EQ(run.status, kExitBadScenario) << path;
        EXPECT_THAT(run.err, StartsWith(path + ": ")) << path;
        EXPECT_EQ(run.out, "") << path;
    }
}

// --check counts the events and the expectations; "-" reads the scenario from standard input.
TEST(ProgramScenarioFiles, CheckCountsAndDashIsStandardInput) {
    const TempScenario scenario(
        "duration: 3\ntimeline:\n  - at: 1\n    expect: [{resets: 0}]\n"
        "expect:\n  - failed_loads: 0\n  - steps: {min: 1}\n");
    const Finished file = run_sim({"--check", scenario.path()});
    EXPECT_EQ(file.status, kExitOk);
    EXPECT_EQ(file.out, scenario.path() + ": 1 event, 3 expectations, 3 s\n");
    std::string command;
    for (const std::string &word : sim_command({"--check", "-"})) command += "'" + word + "' ";
    SpawnOptions options;
    options.separate_stderr = true;
    const Finished piped =
        run_to_end({"sh", "-c", command + "< '" + scenario.path() + "'"}, options);
    EXPECT_EQ(piped.status, kExitOk) << piped.err;
    EXPECT_EQ(piped.out, "-: 1 event, 3 expectations, 3 s\n");
    const Finished bad = run_to_end({"sh", "-c", "echo 'sped: 3' | " + command}, options);
    EXPECT_EQ(bad.status, kExitBadScenario);
    EXPECT_THAT(bad.err, StartsWith("-:1: unknown key 'sped' in scenario: did you mean 'speed'?"));
}

TEST(ProgramInformation, VersionAndSettings) {
    const Finished version = run_sim({"--version"});
    EXPECT_EQ(version.status, kExitOk);
    EXPECT_EQ(version.out, "ispctl-sim " ISPCTL_VERSION "\n");

    const Finished list = run_sim({"--list-settings"});
    EXPECT_EQ(list.status, kExitOk);
    std::istringstream lines(list.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), settings().size() + 1) << list.out;  // a heading, then one per setting
    for (std::size_t i = 0; i < settings().size(); ++i) {
        const SettingInfo &s = settings()[i];
        const std::string &row = rows[i + 1];
        EXPECT_THAT(row, StartsWith(std::string(s.key) + " ")) << row;
        EXPECT_THAT(row, HasSubstr(" 0.." + std::to_string(s.max))) << row;
        EXPECT_THAT(row,
                    HasSubstr(std::string(" ") + std::to_string(default_setting_value(s)) + " "));
        EXPECT_THAT(row, EndsWith(slot_name(s.slot))) << row;
        for (const NamedValue &w : words(s.words)) EXPECT_THAT(row, HasSubstr(w.name)) << row;
    }
}

// What the module prints during a host call comes right after the host's line for that call,
// before the host's next line: Init's output before Start, and so on to the unloading.
TEST(ProgramOutput, ModuleOutputFollowsTheHostCallsInOrder) {
    const TempScenario scenario(
        "timeline:\n  - at: 0.1\n    set: {brightness: 3}\n"
        "  - at: 0.2\n    sync: true\n  - at: 0.3\n    note: after\n");
    const std::vector<std::string> order = {
        "] camera  Init",
        "] module  fake-module: QV_ISP_Init",
        "] camera  Start",
        "] module  fake-module: QV_ISP_Start",
        "] camera  QV_SyncImageParam",
        "] module  fake-module: QV_SyncImageParam",
        "] user    brightness 128 -> 3: get_config, set_brightness",
        "] module  fake-module: get_config",
        "] module  fake-module: set_brightness",
        "] user    QV_SyncImageParam",
        "] module  fake-module: QV_SyncImageParam",
        "] note    after",
        "] camera  Exit",
        "] module  fake-module: QV_ISP_Exit",
        "] module  fake-module: unloaded",
        "] camera  module unloaded",
        "Summary",
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Finished run =
            run_sim({"--module", FAKE_MODULE, "--speed", "10", scenario.path()}, false);
        ASSERT_EQ(run.status, kExitOk) << run.out;
        std::size_t at = 0;
        for (const std::string &piece : order) {
            const std::size_t found = run.out.find(piece, at);
            ASSERT_NE(found, std::string::npos) << "'" << piece << "' missing or out of order in\n"
                                                << run.out;
            at = found + piece.size();
        }
    }
}

// ---- A module built with the camera's own paths ----

class CameraBuild : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        scenario_ = std::make_unique<TempScenario>(
            "duration: 8\nspeed: 40\nscene: {sensor_temperature: 90}\n");
    }
    std::string path(const std::string &name) const { return dir_.file(name); }
    Finished run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--module", CAMERA_MODULE});
        args.push_back(scenario_->path());
        return run_sim(args, false);
    }
    static bool own_param_file_present() { return ::access(kCameraParamFile, R_OK) == 0; }

    static constexpr const char *kCameraParamFile = "/opt/app/lib/jxk05_mipi_attr.hex";
    const support::TempDir dir_{"vcam_camera"};
    std::unique_ptr<TempScenario> scenario_;
};

// Unchanged: the simulator serves the parameter file the module opens; the module's log is taken
// to a file of the run's own, and the summary lists what the run appended, not what was there.
TEST_F(CameraBuild, RunsWithItsOwnPaths) {
    std::ofstream(CAMERA_HEX_LOG, std::ios::app) << " old entry \n";
    const std::string before = read_file(CAMERA_HEX_LOG);
    const Finished r = run({});
    ASSERT_EQ(r.status, kExitOk) << r.out;
    EXPECT_THAT(r.out, HasSubstr("fopen /opt/app/lib/jxk05_mipi_attr.hex successful"));
    if (!own_param_file_present()) {
        EXPECT_THAT(r.out, HasSubstr("parameter file /opt/app/lib/jxk05_mipi_attr.hex read from "
                                     "the simulator's sample"));
    }
    EXPECT_THAT(r.out, HasSubstr("QV_ISP_Initshide  successful"));
    EXPECT_THAT(r.out, HasSubstr("[XXXXXXX]Set day high TMP hex successful"));
    const std::size_t log = r.out.find(std::string("Parameter-set log ") + CAMERA_HEX_LOG +
                                       ", taken to a file of the run's own");
    ASSERT_NE(log, std::string::npos) << r.out;
    EXPECT_THAT(r.out.substr(log), HasSubstr("IspTMPInfo.u32BLC_4C = 0x"));
    EXPECT_THAT(r.out.substr(log), Not(HasSubstr("old entry")));
    EXPECT_EQ(read_file(CAMERA_HEX_LOG), before);
}

// --hex-log takes the appends wherever the module points them; the path reaches the shell as one
// literal word, blanks, quotes and semicolons included.
TEST_F(CameraBuild, HexLogOptionTakesTheAppends) {
    const std::string log = path("the log; 'quoted' $HOME");
    const Finished r = run({"--hex-log", log});
    ASSERT_EQ(r.status, kExitOk) << r.out;
    EXPECT_THAT(read_file(log), HasSubstr("IspTMPInfo.u32BLC_4C = 0x"));
    EXPECT_THAT(r.out, HasSubstr("Parameter-set log " + log + ": appended\n"));
}

TEST_F(CameraBuild, ParamFileOptionIsReadInstead) {
    const std::string hex = path("params.hex");
    std::ofstream(hex, std::ios::binary) << read_file(SAMPLE_PARAM_FILE);
    const Finished r = run({"--param-file", hex});
    ASSERT_EQ(r.status, kExitOk) << r.out;
    EXPECT_THAT(r.out,
                HasSubstr("] camera  parameter file /opt/app/lib/jxk05_mipi_attr.hex read from " +
                          hex + "\n"));
    EXPECT_THAT(r.out, HasSubstr("QV_ISP_Initshide  successful"));
    EXPECT_THAT(r.out, Not(HasSubstr("warning: parameter file")));
}

// A parameter file of the wrong size (empty, or cut short) is read all the same, with a warning;
// so is one of the right size that holds no tuning the SDK knows (random bytes).
TEST_F(CameraBuild, ParamFileOfTheWrongSizeOrContentIsWarnedOf) {
    const std::string empty = path("empty.hex"), cut = path("cut.hex"), noise = path("noise.hex");
    const std::string sample = read_file(SAMPLE_PARAM_FILE);
    std::ofstream(empty, std::ios::binary).flush();
    std::ofstream(cut, std::ios::binary) << sample.substr(0, 100);
    std::string random_bytes(sample.size(), '\0');
    std::uint32_t x = 12345;
    for (char &c : random_bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    std::ofstream(noise, std::ios::binary) << random_bytes;
    const std::string size = " bytes, not the ", format = " is not in the simulated SDK's format: ";
    struct Case {
        std::string file, warned, not_warned;
    };
    for (const Case &c : {Case{empty, " holds 0" + size, ""}, Case{cut, " holds 100" + size, ""},
                          Case{noise, format, size}}) {
        const Finished r = run({"--param-file", c.file});
        EXPECT_THAT(r.out, HasSubstr("] camera  warning: parameter file " + c.file + c.warned))
            << r.out;
        if (!c.not_warned.empty()) {
            EXPECT_THAT(r.out, Not(HasSubstr(c.not_warned)));
        }
    }
}

// A slow load is told once it has returned, with its start and return.
TEST(TimedScenario, ASlowLoadIsToldAtItsReturn) {
    const TempScenario scenario(
        "duration: 8\ntiming: {QV_ISP_LoadDayHighTMPCfg: 2s}\ntimeline:\n"
        "  - at: 1\n    scene: {sensor_temperature: 90}\n");
    const Finished r = run_sim({"--speed", "max", scenario.path()});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_THAT(r.out, testing::ContainsRegex(
                           "\\[ +3\\.[0-9]{2}\\] switch  QV_ISP_LoadDayHighTMPCfg: day, high "
                           "temperature set loaded \\(started at 1\\.00, returned at 3\\.00\\)\n"));
}

// A scenario that gives the ISP step 15 ms: in the trace each step is a slice 15 ms wide, and the
// ISP lock's track shows the run loop holding the lock for each step's whole width.
TEST(TimedScenario, TraceShowsTheStepsAndTheLockHoldsWithTheirWidths) {
    const TempScenario scenario("duration: 1\ntiming:\n  API_ISP_Run: 15ms\n");
    const test::TempFile trace("timed.json");
    const Finished r =
        run_to_end(sim_command({scenario.path(), "--speed", "max", "--trace", trace.path()}));
    ASSERT_EQ(r.status, kExitOk) << r.out;
    const nlohmann::json j = nlohmann::json::parse(read_file(trace.path()));
    long long lock_track = -1;
    for (const nlohmann::json &e : j.at("traceEvents"))
        if (e.at("ph") == "M" && e.at("args").value("name", std::string()).find("gIspMutex") == 0)
            lock_track = e.at("tid").get<long long>();
    ASSERT_NE(lock_track, -1);
    int steps = 0, step_holds = 0;
    for (const nlohmann::json &e : j.at("traceEvents")) {
        if (e.at("ph") != "X") continue;
        if (e.at("name") == "API_ISP_Run") {
            ++steps;
            EXPECT_EQ(e.at("dur"), 15000) << e;
        }
        if (e.at("tid") == lock_track && e.at("dur") == 15000 &&
            e.at("name").get<std::string>().find("run loop") != std::string::npos)
            ++step_holds;
    }
    EXPECT_GT(steps, 20);  // a step every 35 ms in the second
    EXPECT_EQ(step_holds, steps);
}

}  // namespace
}  // namespace ispctl::vcam
