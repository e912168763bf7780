// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The run record of a replay, as a scenario run has one: the module's calls as the simulator's
// journal has them, its threads by role, the loads and resets they show, the host's replayed calls
// as "camera" events and each divergence as a "fault" event, and the per-step samples that the
// calls tell (the records the module handed in, the recorded ones it was given back). The files
// a run writes (--report, --metadata, --trace, --junit) are written from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/record.h"
#include "tools/trace/trace_json.h"

namespace ispctl::vcam {

// The records of every platform call of a replay, thread by thread in the order of the calls,
// kept as the replay answers them.
class ReplayedRecords {
public:
    void keep(unsigned thread, std::vector<base::Bytes> records);
    // The journal's calls with their records attached (the n-th call of a thread in the journal
    // is its n-th call kept here).
    std::vector<base::Call> attach(std::vector<base::Call> journal) const;

private:
    mutable std::mutex mutex_;
    std::map<unsigned, std::vector<std::vector<base::Bytes>>> kept_;
};

struct ReplayOutputs {
    std::string report_svg, metadata, trace, junit;  // empty: not written; "-": standard output
    int metadata_every = 50;
    trace::TraceWindow trace_window = {};
    bool any() const {
        return !report_svg.empty() || !metadata.empty() || !trace.empty() || !junit.empty();
    }
};

// The replay's run: name, the calls with their records (attach()), the host's thread number, the
// host's replayed calls and the divergences as events.
base::Run replay_run(const std::string &name, std::vector<base::Call> calls, unsigned host_thread,
                     std::vector<base::RunEvent> events, std::int64_t end_us);

// Writes the files asked for; false, each failure named on err, when one cannot be written.
// `clean` and `verdict` make the JUnit report's one test case.
bool write_replay_outputs(const ReplayOutputs &outputs, const base::Run &run, bool clean,
                          const std::string &verdict, std::FILE *err);

}  // namespace ispctl::vcam
