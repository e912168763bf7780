// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// What a virtual-camera run shows from inside: the scenario's platform faults set up, every
// platform call shown with -v, and after the run the expectations checked and the trace and
// metadata files written, all from the simulator's journal and the ISP steps' samples.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/call_facts.h"
#include "tools/ispctl-sim/camera/call_lines.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/outputs/acceptance.h"
#include "tools/ispctl-sim/outputs/frames.h"

namespace ispctl::vcam {

class Console;

class Inside {
public:
    // Construct on the host's thread (the one that drives the module).
    Inside(const Scenario &scenario, const Options &options);
    ~Inside();
    Inside(const Inside &) = delete;
    Inside &operator=(const Inside &) = delete;

    // After sim::reset(), before the module is loaded: the top-level platform faults, and the
    // sampling of every ISP step.
    void before_load();
    // Scenario time 0.
    void started();
    // A timeline event, as it is played.
    void on_event(const Event &event, Console &console);
    // With -v: every platform call that has returned since the last poll.
    void poll(Console &console);
    // How Init ended; a failure is an event of the run ("init_failed"), which the chart shows.
    void init_result(int rc);
    void exit_returned();
    // Scenario time 0 on the journal's clock.
    std::int64_t origin_us() const { return origin_us_; }
    // The scenario's end: where the chart ends.
    void ended();
    // The frames the run took, for the run's record (before finish).
    void frames_taken(const std::vector<FrameRecord> &frames);
    // A call the camera application makes into the module: f() timed on the run's clock.
    template <class F>
    auto host_call(const char *fn, F &&f) {
        base::Call call;
        call.fn = fn;
        call.side = base::Side::Host;
        call.thread = host_thread_;
        call.begin_us = static_cast<double>(clock_us());
        auto result = f();
        call.end_us = static_cast<double>(clock_us());
        host_calls_.push_back(std::move(call));
        return result;
    }
    // After the module is unloaded and the summary printed: the checks (table, JUnit), the
    // metadata and trace files. Returns the run's exit status given the one it would have
    // without checks.
    int finish(Console &console, int status);
    // The run as finish() built it, for the chart.
    const base::Run &run() const { return run_; }

    // The run as the trace and metadata writers take it (the journal, named threads, samples
    // and events); `samples_every` keeps one sample per that many ISP steps.
    base::Run build_run(std::uint64_t samples_every) const;

private:
    base::Run with_host_calls(const base::Run &run) const;
    void fault_event(const std::string &text);
    // The calls not shown yet; all: also those that have not returned (else up to the first).
    void show_calls(Console &console, bool all);

    const Scenario &scenario_;
    const Options &options_;
    unsigned host_thread_;
    std::int64_t origin_us_ = 0;
    std::int64_t end_us_ = -1;  // -1: not ended yet
    base::Run run_;
    std::vector<std::int64_t> event_us_;
    std::vector<base::RunEvent> events_;
    std::vector<base::Call> host_calls_;  // their results are not kept
    std::vector<base::FrameSample> frames_;
    static std::int64_t clock_us();
    std::size_t calls_before_exit_ = static_cast<std::size_t>(-1);
    bool init_ok_ = true;
    std::time_t started_ = std::time(nullptr);  // for the JUnit file
    std::chrono::steady_clock::time_point started_real_ = std::chrono::steady_clock::now();
    CallLines call_lines_;  // -v
    mutable std::mutex samples_mutex_;
    std::vector<base::StepSample> samples_;
};

}  // namespace ispctl::vcam
