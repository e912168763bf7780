// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A run as a Chrome trace-event JSON file, as Perfetto UI and chrome://tracing open it.
#pragma once

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "base/call_facts.h"

namespace ispctl::trace {

// A span in which a thread held the module's lock, as far as its platform calls show it.
struct LockHold {
    std::uint32_t thread;
    std::int64_t begin_us, end_us;
};

// The module holds its only lock across each ISP step (API_ISP_Run, then the video-input state
// and the buffer clean-up that follow it) and across every sensor-driver register access
// (Sensor_Read, Sensor_Write): the calls that platform/calls.txt marks with a lock. The platform
// cannot see the lock itself, so the holds are taken from those calls: one hold per run of
// consecutive such calls on one thread. The lock is held at least that long.
std::vector<LockHold> lock_holds(const base::Run &run);

// The trace's thread id of the lock's own track.
inline constexpr std::uint32_t kLockTrack = 1000000;

// Writes the trace: one named track per thread with a slice per call (arguments, result and
// text as args), the lock's holds on a track of their own, instant events for the run's events,
// and counter tracks for the scene and the exposure from the samples. Times are relative to
// run.origin_us.
// A window of the run, in microseconds from run.origin_us: what overlaps it is written.
struct TraceWindow {
    std::int64_t from_us = std::numeric_limits<std::int64_t>::min();
    std::int64_t to_us = std::numeric_limits<std::int64_t>::max();
    bool holds(std::int64_t begin_us, std::int64_t end_us) const {
        return begin_us <= to_us && end_us >= from_us;
    }
};
void write_trace_json(std::ostream &out, const base::Run &run, const TraceWindow &window = {});

}  // namespace ispctl::trace
