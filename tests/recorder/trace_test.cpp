// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A recording converted to the virtual camera's trace and metadata: the trace holds the calls the
// simulator journaled, in each thread's order, with the journal's arguments and results, on
// tracks named by role; the samples take the camera's state from the recorded record bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/isp_sdk.h"
#include "recording/reader/run_of_recording.h"
#include "support/threads.h"
#include "tests/recorder/session.h"
#include "tools/trace/metadata_jsonl.h"
#include "tools/trace/trace_json.h"

namespace {

using ispctl::base::Call;
using ispctl::base::Direction;
using ispctl::base::Side;
using ispctl::recording::Recording;
using ispctl::test::RecordingTest;
using json = nlohmann::json;

// What identifies a call on both sides: name, arguments, text, and the result of an int function.
std::string key(const std::string &fn, const std::vector<long long> &args, const std::string &text,
                long long result) {
    std::string k = fn + "(";
    for (long long a : args) k += std::to_string(a) + ",";
    k += ")|" + text;
    if (fn != "GetSysInfo" && fn != "GetSensorAwbGain") k += "|" + std::to_string(result);
    return k;
}

using Threads = std::map<long long, std::vector<std::string>>;

// Each thread's slices of platform calls in the trace, in the order written (the order the calls
// began); the host's calls into the module (category "camera") apart.
Threads trace_threads(const json &trace, std::map<long long, std::string> &names) {
    Threads threads;
    for (const json &e : trace["traceEvents"]) {
        if (e["ph"] == "M" && e["name"] == "thread_name")
            names[e["tid"].get<long long>()] = e["args"]["name"];
        if (e["ph"] != "X" || e["tid"] == ispctl::trace::kLockTrack || e["cat"] == "camera")
            continue;
        const json &args = e["args"];
        const std::vector<long long> values = args.contains("args")
                                                  ? args["args"].get<std::vector<long long>>()
                                                  : std::vector<long long>{};
        threads[e["tid"].get<long long>()].push_back(key(e["name"], values,
                                                         args.value("text", std::string()),
                                                         args["result"].get<long long>()));
    }
    return threads;
}

std::vector<std::vector<std::string>> sorted(const Threads &threads) {
    std::vector<std::vector<std::string>> out;
    for (const auto &[id, calls] : threads) out.push_back(calls);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(RecordingTest, TheTraceOfARecordingHasTheJournalsCallsInEachThreadsOrder) {
    ispctl::test::TempFile file("trace.rec");
    ispctl::test::RecordingModule module({{"ISPCTL_RECORD", file.path()}});
    ASSERT_TRUE(module.loaded()) << dlerror();
    session(module);
    module.unload();
    const Recording recording = ispctl::recording::read_recording_file(file.path());
    ASSERT_TRUE(recording.valid) << recording.error;
    ASSERT_EQ(recording.dropped_ring_full + recording.dropped_size_cap, 0u);

    const ispctl::base::Run run = ispctl::recording::run_of_recording(recording, 1);
    std::ostringstream text;
    ispctl::trace::write_trace_json(text, run);
    const json trace = json::parse(text.str());
    std::map<long long, std::string> names;
    const Threads traced = trace_threads(trace, names);

    Threads journal;
    for (const sim::Call &c : sim::journal())
        journal[c.thread].push_back(key(c.fn, c.args, c.text, c.result));
    EXPECT_EQ(traced.size(), journal.size());
    EXPECT_TRUE(sorted(traced) == sorted(journal)) << "the trace's calls differ from the journal's";

    // The tracks are named by role: the test's own thread is the host's, the one that steps the
    // ISP the run loop.
    const auto host = static_cast<long long>(ispctl::support::this_thread_id());
    EXPECT_EQ(names[host], ispctl::base::kHostRole);
    long long stepper = -1;
    for (const auto &[id, calls] : traced)
        if (std::any_of(calls.begin(), calls.end(),
                        [](const std::string &k) { return k.rfind("API_ISP_Run(", 0) == 0; }))
            stepper = id;
    EXPECT_EQ(names[stepper].rfind("run loop", 0), 0u) << names[stepper];

    // One metadata line per ISP step, and the host's calls as the camera's events.
    std::ostringstream lines;
    ispctl::trace::write_metadata_jsonl(lines, run);
    std::istringstream in(lines.str());
    std::size_t steps = 0;
    std::vector<std::string> camera;
    for (std::string line; std::getline(in, line);) {
        const json j = json::parse(line);
        if (j["type"] == "step") ++steps;
        if (j["type"] == "event" && j["kind"] == "camera") camera.push_back(j["text"]);
    }
    EXPECT_EQ(steps, sim::call_count("API_ISP_Run"));
    ASSERT_FALSE(camera.empty());
    EXPECT_EQ(camera.front(), "CreateIspDev");
    EXPECT_EQ(camera.back(), "QV_ISP_Exit = 0");
}

// A small recording made by hand: what each sample shows comes from the calls before its step.
Call call(const char *fn, std::uint64_t sequence, std::vector<long long> args,
          long long result = 0) {
    Call c;
    c.fn = fn;
    c.begin = sequence;
    c.thread = 7;
    c.begin_us = static_cast<double>(sequence) * 100;
    c.end_us = c.begin_us + 10;
    c.args = std::move(args);
    c.result = result;
    return c;
}

template <class Record>
ispctl::base::Bytes bytes_of(const Record &record, Direction direction, int arg) {
    ispctl::base::Bytes b;
    b.arg = arg;
    b.direction = direction;
    b.bytes.resize(sizeof record);
    std::memcpy(b.bytes.data(), &record, sizeof record);
    return b;
}

TEST(RecordingToRun, SamplesTakeTheStateFromTheRecordedResultsAndRecordBytes) {
    Recording recording;
    recording.valid = true;
    recording.pointer_size = 4;
    AeInfo info{};
    info.u32Intt = 900;
    info.u32SensorGain = 128;
    info.u32IspGain = 96;
    info.u32TotalGain = 192;
    Call get_info = call("API_ISP_GetAeInfo", 2, {0x1000});
    get_info.records.push_back(bytes_of(info, Direction::Out, 0));
    Call luma = call("API_ISP_AESendCmd", 3, {4, 0x2000});
    const std::uint32_t target = 300;  // beyond what the SDK keeps
    luma.records.push_back(bytes_of(target, Direction::In, 1));
    // Pushed out of order: the file holds calls in the order they returned.
    recording.calls = {call("API_ISP_Run", 1, {}),
                       get_info,
                       luma,
                       call("Sensor_Read", 5, {0x4C}, 61),
                       call("Sensor_Read", 6, {0x4D}, 3),
                       call("QV_LOCAL_GetDayNightStatus", 7, {}, 1),
                       call("API_ISP_Run", 8, {}),
                       call("QV_Isp_LoadLowNightCfg", 4, {}, -2)};

    const ispctl::base::Run run = ispctl::recording::run_of_recording(recording, 1);
    ASSERT_EQ(run.samples.size(), 2u);
    const ispctl::base::StepSample &first = run.samples[0], &second = run.samples[1];
    EXPECT_EQ(first.step, 1u);
    EXPECT_FALSE(first.sensor_gain || first.sensor_temperature || first.day_night || first.light);
    EXPECT_EQ(second.step, 2u);
    EXPECT_EQ(second.t_us, 810);
    EXPECT_EQ(second.exposure_lines, 900u);
    EXPECT_EQ(second.sensor_gain, 128u);
    EXPECT_EQ(second.isp_gain, 96u);
    EXPECT_EQ(second.total_gain, 192u);
    EXPECT_EQ(second.luma_target, 255u);
    EXPECT_EQ(second.sensor_temperature, 61.0);  // register 0x4C, not 0x4D
    EXPECT_EQ(second.day_night, 1);
    EXPECT_FALSE(second.light || second.kelvin || second.wb_gains);

    // The journal's arguments: the command's word, no bare addresses.
    ASSERT_EQ(run.calls.size(), 8u);
    EXPECT_EQ(run.calls[1].fn, "API_ISP_GetAeInfo");
    EXPECT_TRUE(run.calls[1].args.empty());
    EXPECT_EQ(run.calls[2].args, (std::vector<long long>{4, 300}));
    // The failed load is an event with its result.
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].kind, ispctl::base::EventKind::Load);
    EXPECT_EQ(run.events[0].result, -2);
}

}  // namespace
