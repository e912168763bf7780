// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Replay of a recorded session: the recording build records a camera session against the
// simulator in real time; replayed against the normal build, every call comes as recorded (the
// recording's answers included: the temperature register read 77 only because the recorded
// session set it); replayed against a build that sets another sensor format, the host's thread
// diverges at exactly that call, with both argument lists, the calls before it on both sides and
// where the other threads are. A session whose Exit let the run loop begin one more ISP step
// before stopping it replays too: Exit's wake-ups come when the recording has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "recording/reader/recording.h"
#include "tests/recorder/session.h"
#include "tools/ispctl-sim/replay/replay.h"

namespace {

using ispctl::base::Call;
using ispctl::base::Side;
using ispctl::recording::Recording;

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
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
            report.append(buffer, n);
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
    std::vector<const Call *> host_thread;
    std::uint32_t host = 0;
    for (const Call &c : recording.calls)
        if (c.side == Side::Host && host == 0) host = c.thread;
    for (const Call &c : recording.calls)
        if (c.side == Side::Platform && c.thread == host) host_thread.push_back(&c);
    std::sort(host_thread.begin(), host_thread.end(),
              [](const Call *a, const Call *b) { return a->begin < b->begin; });
    const auto format = std::find_if(host_thread.begin(), host_thread.end(),
                                     [](const Call *c) { return c->fn == "API_ISP_SetSensorFmt"; });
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
    EXPECT_NE(block.find("the module called   API_ISP_SetSensorFmt(" +
                         std::to_string(recorded + 1) + ")\n"),
              std::string::npos)
        << block;
    EXPECT_NE(block.find("the recording has   API_ISP_SetSensorFmt(" + std::to_string(recorded) +
                         ")\n"),
              std::string::npos)
        << block;
    // Its position in the recording, and the calls before it on both sides, the same up to it.
    EXPECT_NE(block.find("recording sequence " + std::to_string((*format)->begin) + ")"),
              std::string::npos)
        << block;
    const Call &before = **(format - 1);
    const std::string previous = "    " + std::to_string(position - 1) + "  ";
    const std::size_t recorded_at =
        block.find("  recorded before it (camera thread " + std::to_string(host) + "):\n");
    const std::size_t replayed_at = block.find("  replayed before it (thread ");
    ASSERT_NE(recorded_at, std::string::npos) << block;
    ASSERT_NE(replayed_at, std::string::npos) << block;
    EXPECT_NE(block.find(previous, recorded_at), std::string::npos) << block;
    EXPECT_NE(block.find(previous, replayed_at), std::string::npos) << block;
    EXPECT_NE(block.find(before.fn + "(", replayed_at), std::string::npos) << block;
    // The other threads: the run loop has not begun.
    EXPECT_NE(block.find("  the other threads:\n    run loop (isp_proc): 0 of "), std::string::npos)
        << block;
    EXPECT_NE(block.find(" calls made, next API_ISP_Run() at "), std::string::npos) << block;
}

// The record the module hands in is compared byte for byte and its difference named by field.
TEST_F(ReplayTest, ABuildThatHandsAnotherRecordDivergesAtItsField) {
    const Recording recording = ispctl::recording::read_recording_file(file_.path());
    ASSERT_TRUE(recording.valid) << recording.error;
    const auto nr2d = std::find_if(recording.calls.begin(), recording.calls.end(),
                                   [](const Call &c) { return c.fn == "API_ISP_SetNR2DCfg"; });
    ASSERT_NE(nr2d, recording.calls.end());
    const auto in =
        std::find_if(nr2d->records.begin(), nr2d->records.end(), [](const ispctl::base::Bytes &b) {
            return b.direction == ispctl::base::Direction::In && b.offset == 0 &&
                   b.bytes.size() > 11;
        });
    ASSERT_NE(in, nr2d->records.end());
    const int strength = in->bytes[11];

    std::string report;
    EXPECT_EQ(replay(ISPCTL_CHANGED_NR2D_MODULE, report), 3) << report;
    EXPECT_NE(
        report.find(
            "  the module called   API_ISP_SetNR2DCfg()\n  the recording has   API_ISP_SetNR2DCfg()\n"
            "  its record differs  API_ISP_SetNR2DCfg: u08Str " +
            std::to_string(strength) + " \u2192 " + std::to_string(strength + 1) + "\n"),
        std::string::npos)
        << report;
}

// In real time the run loop may begin one more ISP step while Exit stops the other threads.
// Recorded so here (Exit waits to join the adaptive worker, held in its last call of a cycle until
// the run loop has stepped once more), the replay has Exit raise the run loop's stop flag no sooner
// than the recording shows it raised.
TEST(ReplayOfExit, KeepsTheRunLoopsLastStepBeforeItsStop) {
    ispctl::test::TempFile file("exit.rec");
    sim::reset();
    sim::set_time_scale(20);
    sim::set_picture_size(1920, 1080);
    {
        ispctl::test::RecordingModule module({{"ISPCTL_RECORD", file.path()}});
        ASSERT_TRUE(module.loaded()) << dlerror();
        auto *create = module.fn<IspDev *(IspDev *)>("CreateIspDev");
        ASSERT_NE(create, nullptr);
        IspDev dev{};
        create(&dev);
        std::atomic<bool> armed{true}, inside{false}, calling_exit{false}, in_exit{false};
        std::atomic<std::size_t> steps_at_exit{0};
        const unsigned host = sim::thread_number();
        sim::set_call_callback("QV_GET_LoadISPHexFileType", [&] {
            if (!armed.exchange(false)) return;
            inside = true;
            EXPECT_TRUE(ispctl::test::eventually(
                [&] { return in_exit && sim::call_count("API_ISP_Run") > steps_at_exit; }));
        });
        // Exit's first call, its log line: the steps the run loop had made when Exit began.
        sim::set_call_callback("LogTrace", [&] {
            if (sim::thread_number() != host || !calling_exit || in_exit) return;
            steps_at_exit = sim::call_count("API_ISP_Run");
            in_exit = true;
        });
        ispctl::test::capture_stdout([&] { EXPECT_EQ(dev.Init(), 0); });
        ASSERT_TRUE(ispctl::test::eventually([&] { return inside.load(); }));
        calling_exit = true;
        EXPECT_EQ(dev.Exit(), 0);
        sim::set_call_callback("QV_GET_LoadISPHexFileType", nullptr);
        sim::set_call_callback("LogTrace", nullptr);
        module.unload();
    }
    // The recording has it so: a run-loop step after the Exit began, before its stop.
    const Recording recording = ispctl::recording::read_recording_file(file.path());
    ASSERT_TRUE(recording.valid) << recording.error;
    const Call *exit = nullptr;
    for (const Call &c : recording.calls)
        if (c.fn == "QV_ISP_Exit") exit = &c;
    ASSERT_NE(exit, nullptr);
    ASSERT_FALSE(recording.wakes.empty());
    // The last wake-up is the run loop's (it is stopped last).
    std::uint64_t last_wake = 0;
    for (const auto &w : recording.wakes) last_wake = std::max(last_wake, w.sequence);
    EXPECT_TRUE(std::any_of(recording.calls.begin(), recording.calls.end(), [&](const Call &c) {
        return c.fn == "API_ISP_Run" && c.begin > exit->begin && c.begin < last_wake;
    }));

    std::FILE *out = std::tmpfile();
    const int status = ispctl::vcam::run_replay({file.path(), ISPCTL_MODULE, {}, out, out});
    std::rewind(out);
    std::string report;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        report.append(buffer, n);
    std::fclose(out);
    EXPECT_EQ(status, 0) << report.substr(
        report.find("divergence") == std::string::npos ? 0 : report.find("divergence"));
}

}  // namespace
