// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Recordings that end before their session did, as a broken camera leaves them: the host killed
// (no Exit), the file at its size cap, the file cut at an arbitrary byte. Each replays with its
// own build to its end, every thread to its last whole record, with the status and line of a
// recording replayed to its end; against a build that sets another sensor format each still
// diverges where that build's calls part from the recorded ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recording/reader/recording.h"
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

std::vector<std::string> recording_run(std::vector<std::string> args) {
    args.insert(args.end(), {"--module", RECORDING_MODULE});
    return sim_command(args);
}

std::size_t file_size(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// The host killed (SIGKILL) while its recording is a few hundred KiB into a paced run.
void record_killed(const std::string &path) {
    ::setenv("ISPCTL_RECORD", path.c_str(), 1);
    const test::Child child = test::spawn(recording_run({"--speed", "10", "--duration", "90"}));
    ::unsetenv("ISPCTL_RECORD");
    ASSERT_GT(child.pid, 0);
    const bool grown =
        test::eventually([&] { return file_size(path) > 150 * 1024; }, std::chrono::seconds(60));
    ::kill(child.pid, SIGKILL);
    EXPECT_EQ(test::wait_status(child.pid), -SIGKILL);
    ASSERT_TRUE(grown) << "the recording did not grow";
}

void record_capped(const std::string &path) {
    ::setenv("ISPCTL_RECORD", path.c_str(), 1);
    ::setenv("ISPCTL_RECORD_MAX_KB", "96", 1);
    const Finished run = run_to_end(recording_run({"--speed", "max", "--duration", "40"}));
    ::unsetenv("ISPCTL_RECORD");
    ::unsetenv("ISPCTL_RECORD_MAX_KB");
    ASSERT_EQ(run.status, kExitOk) << run.out;
}

// A whole recording cut short in the middle of a record.
void record_cut(const std::string &path) {
    TempFile whole("whole.rec");
    ::setenv("ISPCTL_RECORD", whole.path().c_str(), 1);
    const Finished run = run_to_end(recording_run({"--speed", "max", "--duration", "40"}));
    ::unsetenv("ISPCTL_RECORD");
    ASSERT_EQ(run.status, kExitOk) << run.out;
    std::ifstream in(whole.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 200000u);
    bytes.resize(bytes.size() * 3 / 5 + 3);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct CutCase {
    const char *name;
    void (*record)(const std::string &path);
    const char *how;  // what the replay's last line says of the end
};

class CutRecording : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutRecording, ReplaysToItsEndAndStillDivergesWhereABuildDiffers) {
    TempFile file("cut.rec");
    ASSERT_NO_FATAL_FAILURE(GetParam().record(file.path()));
    const recording::Recording recorded = recording::read_recording_file(file.path());
    ASSERT_TRUE(recorded.valid) << recorded.error;
    double end_us = 0;
    for (const base::Call &c : recorded.calls) end_us = std::max(end_us, c.end_us);
    ASSERT_GT(end_us, 5e6) << "too short a recording to show anything";
    char end[32];
    std::snprintf(end, sizeof end, "%.1f s", end_us / 1e6);

    const Finished own = run_to_end(sim_command({"--replay", file.path()}));
    EXPECT_EQ(own.status, kExitReplayedToEnd) << own.out.substr(0, 6000);
    EXPECT_THAT(own.out, HasSubstr(std::string("] replay  the recording ends at ") + end + " " +
                                   GetParam().how));
    EXPECT_THAT(own.out, HasSubstr(": replayed to there, every call as recorded"));
    EXPECT_THAT(own.out, Not(HasSubstr("divergence")));

    const Finished changed =
        run_to_end(sim_command({"--replay", file.path(), "--module", CHANGED_MODULE}));
    EXPECT_EQ(changed.status, kExitDiverged) << changed.out.substr(0, 6000);
    EXPECT_THAT(changed.out, HasSubstr("  the module called   API_ISP_SetSensorFmt("));
    EXPECT_THAT(changed.out, Not(HasSubstr("replayed to there")));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, CutRecording,
    ::testing::Values(CutCase{"Killed", record_killed, "without Exit"},
                      CutCase{"SizeCapped", record_capped, "at its size cap ("},
                      CutCase{"CutInARecord", record_cut, "cut off at byte "}),
    [](const ::testing::TestParamInfo<CutCase> &p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ispctl::vcam
