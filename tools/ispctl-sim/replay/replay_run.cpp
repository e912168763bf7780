// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
#include "tools/ispctl-sim/replay/replay_run.h"

#include <algorithm>
#include <ctime>
#include <ostream>

#include "base/call_facts.h"
#include "recording/reader/run_of_recording.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/outputs/acceptance.h"
#include "tools/ispctl-sim/outputs/report_svg.h"
#include "tools/trace/metadata_jsonl.h"
#include "tools/trace/trace_json.h"

namespace ispctl::vcam {

// Calls pair up with the journal by position alone, so a call without records still needs an entry
// here, an empty one; leaving it out would shift the records of each later call of that thread.
// The lock lets several threads add their entries at once.
void ReplayedRecords::keep(unsigned thread, std::vector<base::Bytes> records) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_[thread].push_back(std::move(records));
}

std::vector<base::Call> ReplayedRecords::attach(std::vector<base::Call> journal) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts the journal's calls per thread, starting at 0. With A and B kept for thread 7, a
    // journal of threads 7, 9, 7, 7 gives A to its first call and B to its second; the third has
    // no entry left and stays as it came.
    std::map<unsigned, std::size_t> next;
    for (base::Call &c : journal) {
        const auto found = kept_.find(c.thread);
        std::size_t &n = next[c.thread];
        if (found != kept_.end() && n < found->second.size()) c.records = found->second[n];
        ++n;
    }
    return journal;
}

base::Run replay_run(const std::string &name, std::vector<base::Call> calls, unsigned host_thread,
                     std::vector<base::RunEvent> events, std::int64_t end_us) {
    base::Run run;
    run.name = name;
    run.end_us = end_us;
    // Stable, so calls that begin at the same time stay in the order they were passed in.
    std::stable_sort(calls.begin(), calls.end(),
                     [](const base::Call &a, const base::Call &b) { return a.begin < b.begin; });
    std::vector<const base::Call *> in_order;
    for (const base::Call &c : calls) in_order.push_back(&c);
    // The samples are read out of the records, so this has to come before the records are cleared
    // below.
    run.samples = recording::samples_of_calls(in_order, 1);
    run.calls = std::move(calls);
    for (base::Call &c : run.calls) c.records.clear();  // the run keeps the journal's view
    run.threads = base::thread_roles(run.calls, host_thread);
    run.events = base::call_events(run.calls);
    run.events.insert(run.events.end(), events.begin(), events.end());
    // On equal times the events derived from the calls stay ahead of the ones passed in, because
    // they were put in first.
    std::stable_sort(run.events.begin(), run.events.end(),
                     [](const base::RunEvent &a, const base::RunEvent &b) {
                         return a.t_us < b.t_us;
                     });
    return run;
}

bool write_replay_outputs(const ReplayOutputs &outputs, const base::Run &run, bool clean,
                          const std::string &verdict, std::FILE *err) {
    bool written = true;
    if (!outputs.junit.empty()) {
        const std::vector<CheckResult> results = {{0, "every call as recorded", clean, verdict}};
        JUnitRun junit;
        junit.suite = junit.file = run.name;
        junit.started = std::time(nullptr);
        junit.status = clean ? 0 : 3;
        // The write stands left of && so that it still runs after an earlier output has failed;
        // one failure keeps the result false.
        written = write_output(outputs.junit, err,
                               [&](std::ostream &out) { write_junit(out, junit, results); }) &&
                  written;
    }
    if (!outputs.metadata.empty()) {
        // Thinned in a copy, since the trace and the chart below still take the full samples from
        // run.
        base::Run every = run;
        every.samples.clear();
        // At least 1, as the modulo below would divide by zero. The test is on the step number,
        // not the position: with 50, steps 0, 50 and 100 stay and 120 goes.
        const std::uint64_t n = static_cast<std::uint64_t>(std::max(1, outputs.metadata_every));
        for (const base::StepSample &s : run.samples)
            if (s.step % n == 0) every.samples.push_back(s);
        written =
            write_output(outputs.metadata, err,
                         [&](std::ostream &out) { trace::write_metadata_jsonl(out, every); }) &&
            written;
    }
    if (!outputs.trace.empty())
        written = write_output(outputs.trace, err,
                               [&](std::ostream &out) {
                                   trace::write_trace_json(out, run, outputs.trace_window);
                               }) &&
                  written;
    if (!outputs.report_svg.empty()) {
        // The chart takes a scenario, which a replay lacks, so a default one carries just the
        // run's name.
        Scenario scenario;
        scenario.name = run.name;
        written = write_output(outputs.report_svg, err,
                               [&](std::ostream &out) { write_report_svg(out, scenario, run); }) &&
                  written;
    }
    return written;
}

}  // namespace ispctl::vcam
