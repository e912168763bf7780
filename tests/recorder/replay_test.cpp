// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Replay of a recorded session: the recording build records a camera session against the
// simulator in real time; replayed against the normal build, every call comes as recorded (the
// recording's answers included: the temperature register read 77 only because the recorded
// session set it); replayed against a build that sets another sensor format, the host's thread
// diverges at exactly that call, with both argument lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/recorder/session.h"
#include "tools/ispctl-rec/recording.h"
#include "tools/ispctl-sim/replay.h"

namespace {

using ispctl::recording::CallRecord;
using ispctl::recording::Recording;
using ispctl::recording::Side;

class ReplayTest : public ispctl::test::RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        sim::set_time_scale(1);  // the recorded times are the module's own waits, as on a camera
        ispctl::test::RecordingModule module({{"ISPCTL_RECORD", file_.path()}});
        ASSERT_TRUE(module.loaded()) << dlerror();
        session(module);
        module.unload();
    }

    // Replays the session against module; the report in `report`.
    int replay(const char *module, std::string &report) {
        std::FILE *out = std::tmpfile();
        const int status = ispctl::vcam::run_replay({file_.path(), module, {}, out, out});
        std::rewind(out);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) report.append(buffer, n);
        std::fclose(out);
        return status;
    }

    ispctl::test::TempFile file_{"replay.rec"};
};

TEST_F(ReplayTest, TheNormalBuildReplaysTheWholeRecording) {
    std::string report;
    EXPECT_EQ(replay(ISPCTL_MODULE, report), 0) << report;
    EXPECT_NE(report.find("The whole recording replayed"), std::string::npos) << report;
    EXPECT_EQ(report.find("divergence"), std::string::npos) << report;
}

TEST_F(ReplayTest, ABuildThatSetsAnotherSensorFormatDivergesAtThatCall) {
    const Recording recording = ispctl::recording::read_recording_file(file_.path());
    ASSERT_TRUE(recording.valid) << recording.error;
    std::vector<const CallRecord *> host_thread;
    std::uint32_t host = 0;
    for (const CallRecord &c : recording.calls)
        if (c.side == Side::Host && host == 0) host = c.thread;
    for (const CallRecord &c : recording.calls)
        if (c.side == Side::Platform && c.thread == host) host_thread.push_back(&c);
    std::sort(host_thread.begin(), host_thread.end(),
              [](const CallRecord *a, const CallRecord *b) { return a->sequence < b->sequence; });
    const auto format = std::find_if(host_thread.begin(), host_thread.end(),
                                     [](const CallRecord *c) { return c->function == "API_ISP_SetSensorFmt"; });
    ASSERT_NE(format, host_thread.end());
    const long long recorded = (*format)->args.at(0);
    const std::size_t position = static_cast<std::size_t>(format - host_thread.begin()) + 1;

    std::string report;
    EXPECT_EQ(replay(ISPCTL_CHANGED_MODULE, report), 3) << report;
    const std::string expected =
        "divergence on host (camera application), its call " + std::to_string(position) + " at ";
    const std::size_t at = report.find(expected);
    ASSERT_NE(at, std::string::npos) << report;
    const std::string block = report.substr(at, report.find("divergence", at + 1) - at);
    EXPECT_NE(block.find("the module called   API_ISP_SetSensorFmt(" + std::to_string(recorded + 1) + ")\n"),
              std::string::npos) << block;
    EXPECT_NE(block.find("the recording has   API_ISP_SetSensorFmt(" + std::to_string(recorded) + ")\n"),
              std::string::npos) << block;
}

}  // namespace
