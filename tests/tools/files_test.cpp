// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The tools' files from the outside: outputs that cannot be written fail the run with their own
// status and reason, "-" is standard output, inputs that are no regular file (directories, pipes,
// devices, files past the size bound) are refused at once by ispctl-sim and ispctl-rec, a
// recording without records or with a host-run watcher is refused, the module's own log is taken to
// the run's own file (runs side by side print what they print alone), and a clock held by a
// blocked thread is reported and interrupted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ispctl/records.h"
#include "recording/format.h"
#include "recording/reader/recording.h"
#include "sim/module_files.h"
#include "sim/sensor.h"
#include "sim/sim.h"
#include "support/files.h"
#include "tests/tools/child_process.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/replay/replay.h"

namespace ispctl::vcam {
namespace {

using test::Finished;
using test::run_to_end;
using test::sim_command;
using test::SpawnOptions;
using test::TempScenario;
using test::tool_command;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char *kShortRun = "timeline:\n  - at: 0.2\n    set: {brightness: 3}\n  - at: 0.4\n";

Finished run(const std::vector<std::string> &command, const std::string &cwd = {}) {
    SpawnOptions options;
    options.separate_stderr = true;
    options.cwd = cwd;
    return run_to_end(command, options);
}

using support::read_file;
using support::TempDir;

void write_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A recording of the given host calls (one argument each, on the given threads), as the
// recording build writes one.
struct HostCall {
    const char *function;
    std::uint32_t thread;
};
std::string recording_of(const std::vector<HostCall> &calls) {
    std::string names;
    for (const HostCall &c : calls) {
        names += static_cast<char>(std::strlen(c.function));
        names += c.function;
    }
    recording::FileHeader header{};
    std::memcpy(header.magic, recording::kMagic, sizeof header.magic);
    header.version = recording::kVersion;
    header.pointer_size = 8;
    header.header_size = static_cast<std::uint32_t>((sizeof header + names.size() + 7) / 8 * 8);
    header.name_count = static_cast<std::uint32_t>(calls.size());
    std::string out(reinterpret_cast<const char *>(&header), sizeof header);
    out += names;
    out.resize(header.header_size, '\0');
    for (std::size_t i = 0; i < calls.size(); ++i) {
        recording::RecordHeader r{};
        r.size = sizeof r + 8;
        r.kind = recording::kKindExport;
        r.arg_count = 1;
        r.function = static_cast<std::uint16_t>(i);
        r.thread = calls[i].thread;
        r.sequence = i + 1;
        r.begin_ns = 1000000 * (i + 1);
        r.end_ns = r.begin_ns + 1000;
        out.append(reinterpret_cast<const char *>(&r), sizeof r);
        out.append(8, '\0');
    }
    return out;
}

// ---- Outputs ----

struct OutputCase {
    const char *option;
    const char *begins;  // what the file begins with
};

class Outputs : public ::testing::TestWithParam<OutputCase> {};

// A CI job must not go green without its file: one line naming it and the system's reason, and
// a status of its own.
TEST_P(Outputs, OneThatCannotBeWrittenFailsTheRunWithItsOwnStatus) {
    const TempScenario scenario(kShortRun);
    const Finished r = run(sim_command({"--module", FAKE_MODULE, "--speed", "max",
                                        GetParam().option, "/dev/full", scenario.path()}));
    EXPECT_EQ(r.status, kExitOutputFailed) << r.err;
    EXPECT_EQ(r.err, "ispctl-sim: cannot write /dev/full: No space left on device\n");
    EXPECT_THAT(r.out, HasSubstr("Summary"));  // the run itself was played
}

// "-": the file alone on standard output, the run's lines on standard error, no file named "-".
TEST_P(Outputs, DashIsStandardOutput) {
    const TempScenario scenario(kShortRun);
    TempDir here;
    const Finished r = run(sim_command({"--module", FAKE_MODULE, "--speed", "max",
                                        GetParam().option, "-", scenario.path()}),
                           here.path());
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_THAT(r.out, StartsWith(GetParam().begins));
    EXPECT_THAT(r.out, Not(HasSubstr("fake-module")));
    EXPECT_THAT(r.err, HasSubstr("] module  fake-module: QV_ISP_Init"));
    EXPECT_THAT(r.err, HasSubstr("Summary"));
    EXPECT_NE(::access(here.file("-").c_str(), F_OK), 0);  // (removed with the folder if made)
}

INSTANTIATE_TEST_SUITE_P(
    Each, Outputs,
    ::testing::Values(OutputCase{"--report", "<svg xmlns=\"http://www.w3.org/2000/svg\""},
                      OutputCase{"--junit", "<?xml version=\"1.0\""},
                      OutputCase{"--metadata", "{\"type\":"}, OutputCase{"--trace", "{"}),
    [](const auto &test_case) { return std::string(test_case.param.option + 2); });

// The run's own lines are an output like the others.
TEST(StoryOutput, ThatCannotBeWrittenFailsTheRun) {
    const TempScenario scenario(kShortRun);
    std::string command;
    for (const std::string &word :
         sim_command({"--module", FAKE_MODULE, "--speed", "max", scenario.path()}))
        command += "'" + word + "' ";
    const Finished r = run({"sh", "-c", command + ">/dev/full"});
    EXPECT_EQ(r.status, kExitOutputFailed);
    EXPECT_EQ(r.err, "ispctl-sim: cannot write the run's lines: No space left on device\n");
}

TEST(RecOutputs, FailWithTheirReasonAndDashIsStandardOutput) {
    const Finished full = run(tool_command(ISPCTL_REC, {CAPPED_RECORDING, "--trace", "/dev/full"}));
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "ispctl-rec: cannot write /dev/full: No space left on device\n");

    const Finished dash = run(tool_command(ISPCTL_REC, {CAPPED_RECORDING, "--metadata", "-"}));
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_THAT(dash.out, StartsWith("{\"type\":"));
    EXPECT_THAT(dash.err, HasSubstr("calls: 36"));  // the summary, out of the file's way

    const Finished two =
        run(tool_command(ISPCTL_REC, {CAPPED_RECORDING, "--metadata", "-", "--trace", "-"}));
    EXPECT_EQ(two.status, 1);
    EXPECT_THAT(two.err, HasSubstr("only one output can go to standard output"));
}

// The command line: each mistake named on one line on standard error, with the usage status.
TEST(RecCommandLine, SaysWhatWasWrong) {
    const struct {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{}, "ispctl-rec: no recording given (see --help)\n"},
        {{"--frobnicate", CAPPED_RECORDING},
         "ispctl-rec: --frobnicate: not an option of ispctl-rec (see --help)\n"},
        {{CAPPED_RECORDING, "--trace"}, "ispctl-rec: --trace: needs a value (see --help)\n"},
        {{CAPPED_RECORDING, "other.rec"},
         "ispctl-rec: other.rec: one recording at a time (" CAPPED_RECORDING
         " is given) (see --help)\n"},
        {{CAPPED_RECORDING, "--metadata-every", "-3"},
         "ispctl-rec: --metadata-every -3: not a positive whole number (see --help)\n"},
    };
    for (const auto &c : cases) {
        const Finished r = run(tool_command(ISPCTL_REC, c.args));
        EXPECT_EQ(r.status, 1) << c.error;
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, "") << c.error;
    }
    const Finished version = run(tool_command(ISPCTL_REC, {"--version"}));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "ispctl-rec " ISPCTL_VERSION "\n");
}

// ---- Inputs that are no regular file ----

// Each is refused with its reason and status 2, at once: a pipe is never opened blocking, a
// device or a file past the bound never read (the suite's time limit catches a hang).
TEST(FileInputs, NoRegularFileIsOpenedOrReadByEitherTool) {
    TempDir dir;
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string huge = dir.file("huge.rec");
    write_bytes(huge, recording_of({{"QV_ISP_Init", 7}}));
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(recording::kMaxRecordingBytes + 1)), 0);
    const struct {
        std::string path;
        const char *reason;
    } inputs[] = {
        {dir.path(), "is a directory, not a regular file"},
        {pipe, "is a pipe, not a regular file"},
        {"/dev/zero", "is a character device, not a regular file"},
        {huge, "is larger than the 256 MiB it may have"},
    };
    for (const auto &[path, reason] : inputs) {
        const Finished rec = run(tool_command(ISPCTL_REC, {path}));
        EXPECT_EQ(rec.status, 2) << path;
        EXPECT_EQ(rec.out, "") << path;
        EXPECT_EQ(rec.err, "ispctl-rec: " + path + ": not a readable recording: cannot read " +
                               path + ": " + reason + "\n");
        const Finished replay = run(sim_command({"--module", FAKE_MODULE, "--replay", path}));
        EXPECT_EQ(replay.status, kExitUsage) << path;
        EXPECT_THAT(replay.err, HasSubstr("cannot read " + path + ": " + reason)) << path;
    }
    // The files of a scenario run, alike.
    const TempScenario scenario(kShortRun);
    for (const std::vector<std::string> &args : {std::vector<std::string>{pipe},
                                                 {"--hex-log", pipe, scenario.path()},
                                                 {"--param-file", pipe, scenario.path()}}) {
        std::vector<std::string> command = {"--module", FAKE_MODULE};
        command.insert(command.end(), args.begin(), args.end());
        const Finished r = run(sim_command(command));
        EXPECT_EQ(r.status, 2) << args.front();
        EXPECT_THAT(r.err, HasSubstr(pipe + ": ")) << r.err;
        EXPECT_THAT(r.err, HasSubstr("is a pipe")) << r.err;
        EXPECT_EQ(r.out, "") << args.front();
    }
}

// ---- Recordings that cannot be replayed ----

TEST(RecordingsWithoutRecords, AreNoRecordsForBothTools) {
    TempDir dir;
    // A sound header, then a first record that is not one.
    const std::string whole = recording_of({{"QV_ISP_Init", 7}});
    const std::string path = dir.file("torn.rec");
    write_bytes(path, whole.substr(0, whole.size() - 56) + std::string("\x07\0\0\0garbage", 11));
    const Finished rec = run(tool_command(ISPCTL_REC, {path}));
    EXPECT_EQ(rec.status, 2);
    EXPECT_THAT(rec.out, HasSubstr("no records: the file holds no whole call record"));
    const Finished replay = run(sim_command({"--module", FAKE_MODULE, "--replay", path}));
    EXPECT_EQ(replay.status, kExitUsage);
    EXPECT_THAT(replay.err, StartsWith("ispctl-sim: " + path +
                                       " holds no records: an unsound record at byte "));
    EXPECT_THAT(replay.out, Not(HasSubstr("replayed")));
}

// The watcher's thread entry returns only when the watcher ends: a replay that made it would
// never end.
TEST(RecordingsWithAHostRunWatcher, AreRefusedByTheReplay) {
    TempDir dir;
    const std::string path = dir.file("watcher.rec");
    write_bytes(path, recording_of({{"QV_ISP_Init", 7}, {"QV_ISP_Proc", 8}}));
    const Finished replay = run(sim_command({"--module", FAKE_MODULE, "--replay", path}));
    EXPECT_EQ(replay.status, kExitUsage);
    EXPECT_EQ(replay.err, "ispctl-sim: " + path +
                              " cannot be replayed: a host thread ran the settings "
                              "watcher (QV_ISP_Proc), which returns only when the watcher ends\n");
}

// A recording cut at its size cap just after Start holds no Exit and part of the host's next
// call: it replays to its end, the module stopped there, the call the cap cut off not replayed.
TEST(RecordingsCutShort, ReplayToTheirEnd) {
    const Finished r = run(sim_command({"--module", CAMERA_MODULE, "--replay", CAPPED_RECORDING}));
    EXPECT_EQ(r.status, kExitReplayedToEnd) << r.out << r.err;
    EXPECT_THAT(
        r.out,
        HasSubstr("] replay  the recording ends at 0.0 s at its size cap (423 calls not written): "
                  "replayed to there, every call as recorded (its last host call, cut off before "
                  "it returned, is not in it: 9 calls made in it not replayed)\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("divergence")));
}

// ---- The module's log ----

// --replay takes the module's log entries to --hex-log, as a scenario run does: a camera build's
// replay leaves /tmp/hex_version_log alone.
TEST(ReplayHexLog, TakesTheModulesAppends) {
    TempDir dir;
    const std::string recording = dir.file("hot.rec"), session_log = dir.file("session.log"),
                      replay_log = dir.file("replay.log");
    // A session of the recording build on a hot sensor: bring-up, a switch to the
    // high-temperature set, Exit.
    sim::reset();
    sim::set_time_scale(20);
    sim::set_picture_size(1920, 1080);
    sim::with_state([](sim::State &s) { s.sensor_temperature = 90; });
    sim::redirect_shell_log(session_log);
    ::setenv("ISPCTL_RECORD", recording.c_str(), 1);
    void *module = ::dlopen(RECORDING_MODULE, RTLD_NOW | RTLD_LOCAL);
    ::unsetenv("ISPCTL_RECORD");
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto create = reinterpret_cast<IspDev *(*)(IspDev *)>(::dlsym(module, "CreateIspDev"));
    ASSERT_NE(create, nullptr);
    IspDev dev{};
    ASSERT_EQ(create(&dev), &dev);
    ASSERT_EQ(dev.Init(), 0);
    EXPECT_EQ(dev.Start(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The switch is whole once its entry is in the log: the load, then the module's shell line.
    const auto switched = [&] {
        return read_file(session_log).find("IspTMPInfo.u32BLC_4C") != std::string::npos;
    };
    while (!switched() && std::chrono::steady_clock::now() < deadline)
        sim::sleep_unscaled_us(10000);
    EXPECT_EQ(dev.Exit(), 0);
    ::dlclose(module);
    ASSERT_TRUE(switched()) << "no switch in the recorded session";

    struct stat before {};
    const bool existed = ::stat("/tmp/hex_version_log", &before) == 0;
    std::FILE *sink = std::tmpfile();
    ReplayOptions options;
    options.recording = recording;
    options.module_path = CAMERA_TMP_LOG_MODULE;
    options.hex_log = replay_log;
    options.out = sink;
    options.err = sink;
    const int status = run_replay(options);
    std::fclose(sink);
    EXPECT_TRUE(status == kExitOk || status == kExitDiverged) << status;
    EXPECT_THAT(read_file(replay_log), HasSubstr("IspTMPInfo.u32BLC_4C"));
    struct stat after {};
    ASSERT_EQ(::stat("/tmp/hex_version_log", &after) == 0, existed);
    if (existed) {
        EXPECT_EQ(after.st_size, before.st_size);
    }
}

// The module's own log, /tmp/hex_version_log for a camera build, is taken to a file of the run's
// own: the summary names the module's path (and no path of the run's, so that every run prints
// the same bytes) and the machine's file is left as it was.
TEST(ModulesOwnLog, GoesToTheRunsOwnFile) {
    const char *const kTmpLog = "/tmp/hex_version_log";
    struct stat before {};
    const bool existed = ::stat(kTmpLog, &before) == 0;
    const TempScenario scenario("duration: 8\nscene: {sensor_temperature: 90}\n");
    const Finished r =
        run(sim_command({"--module", CAMERA_TMP_LOG_MODULE, "--speed", "max", scenario.path()}));
    ASSERT_EQ(r.status, kExitOk) << r.out << r.err;
    EXPECT_THAT(r.out,
                HasSubstr("Parameter-set log /tmp/hex_version_log, taken to a file of the run's "
                          "own (removed after the run; --hex-log FILE keeps the entries): "
                          "appended\n   IspTMPInfo.u32BLC_4C = 0x"));
    struct stat after {};
    ASSERT_EQ(::stat(kTmpLog, &after) == 0, existed);
    if (existed) {
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

// Runs side by side, each with the module's own log (the build tree's, which every run of a test
// build names): each prints the very bytes it prints alone.
TEST(RunsSideBySide, PrintWhatEachPrintsAlone) {
    const TempScenario scenario(
        "duration: 12\nscene: {sensor_temperature: 90}\n"
        "timeline:\n  - at: 6\n    scene: {sensor_temperature: 40}\n");
    const std::vector<std::string> command =
        sim_command({"--module", CAMERA_MODULE, "--speed", "max", scenario.path()});
    const Finished alone = run(command);
    ASSERT_EQ(alone.status, kExitOk) << alone.out << alone.err;
    ASSERT_THAT(alone.out, HasSubstr("QV_ISP_LoadDayCfg: 1 loaded"));
    std::vector<test::Child> children;
    for (int i = 0; i < 4; ++i) children.push_back(test::spawn(command));
    for (test::Child &child : children) {
        ASSERT_GT(child.pid, 0);
        std::string out;
        EXPECT_TRUE(test::read_until(child.out, out, "", std::chrono::seconds(120)));
        ::close(child.out);
        EXPECT_EQ(test::wait_status(child.pid), kExitOk);
        EXPECT_EQ(out, alone.out);
    }
}

// A shell that never returns blocks the adaptive worker, and with it the virtual clock. After a
// few seconds the run says so, with the command; an interrupt then ends the shell and the run
// goes through Exit to its summary, with the interrupt's status.
TEST(BlockedModuleThread, IsReportedAndTheInterruptEndsTheRunThroughExit) {
    TempDir dir;
    const std::string shell = dir.file("sh"), lines = dir.file("lines");
    write_bytes(shell, "#!/bin/sh\nexec sleep 600\n");
    ASSERT_EQ(::chmod(shell.c_str(), 0700), 0);
    const ReadResult read =
        read_scenario("duration: 30\nscene: {sensor_temperature: 90}\n", "stall.yaml");
    ASSERT_TRUE(read.scenario) << read.error;
    std::FILE *out = std::fopen(lines.c_str(), "w+");
    ASSERT_NE(out, nullptr);
    std::setvbuf(out, nullptr, _IONBF, 0);
    std::atomic<bool> interrupt{false};
    Options options;
    options.module_path = CAMERA_MODULE;
    options.speed = kSpeedMax;
    options.capture_stdout = false;
    options.out = out;
    options.interrupt = &interrupt;
    options.prepare = [&] { sim::set_shell(shell); };
    bool reported = false;
    std::thread watcher([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!reported && std::chrono::steady_clock::now() < deadline) {
            reported =
                read_file(lines).find("virtual time has stood still for ") != std::string::npos;
            if (!reported) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        interrupt = true;
    });
    const int status = run_camera(*read.scenario, options);
    watcher.join();
    std::fclose(out);
    sim::set_shell("");
    const std::string text = read_file(lines);
    ASSERT_TRUE(reported) << text;
    EXPECT_THAT(text, HasSubstr("s of real time: thread "));
    EXPECT_THAT(
        text,
        HasSubstr(", the adaptive worker (isp_DynamicLoadHEXProc), waits for its child process "));
    EXPECT_THAT(text, HasSubstr(": sleep 600\n"));
    EXPECT_EQ(status, kExitInterrupted) << text;
    const std::size_t exit_at = text.find("] camera  Exit");
    ASSERT_NE(exit_at, std::string::npos) << text;
    EXPECT_THAT(text.substr(exit_at), HasSubstr("] camera  module unloaded"));
    EXPECT_THAT(text.substr(exit_at), HasSubstr("Summary"));
}

// Once the module is unloaded the watchdog stands down: writing a long run's trace may take far
// longer than a stall report's patience (here a reader that takes its time), and says nothing
// about a clock that has stood still.
TEST(BlockedModuleThread, NoneIsReportedWhileTheOutputsAreWrittenAfterUnload) {
    TempDir dir;
    const std::string trace = dir.file("trace.json"), lines = dir.file("lines");
    ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0);
    const int reader = ::open(trace.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const ReadResult read = read_scenario("duration: 20\n", "long.yaml");
    ASSERT_TRUE(read.scenario) << read.error;
    std::FILE *out = std::fopen(lines.c_str(), "w+");
    ASSERT_NE(out, nullptr);
    std::setvbuf(out, nullptr, _IONBF, 0);
    Options options;
    options.module_path = CAMERA_MODULE;
    options.speed = kSpeedMax;
    options.capture_stdout = false;
    options.out = out;
    options.trace = trace;
    std::size_t traced = 0;
    // The trace fills the pipe and waits; the reader comes back well after the stall patience.
    std::thread slow_reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (read_file(lines).find("module unloaded") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::seconds(7));
        ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
        char buffer[65536];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
            traced += static_cast<std::size_t>(n);
    });
    const int status = run_camera(*read.scenario, options);
    slow_reader.join();
    ::close(reader);
    std::fclose(out);
    const std::string text = read_file(lines);
    EXPECT_EQ(status, kExitOk) << text;
    EXPECT_GT(traced, std::size_t{65536}) << "the trace never filled the pipe";
    EXPECT_THAT(text, HasSubstr("module unloaded"));
    EXPECT_THAT(text, Not(HasSubstr("has stood still"))) << text;
}

}  // namespace
}  // namespace ispctl::vcam
