// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A live session's hold on a run (--serve): controls turned while the run goes are applied as
// the scenario's own events are, at the host's passes, and time is paused and stepped at the
// clock's quiet moments, so that the run stays the deterministic run of its events.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/ispctl-sim/scenario/scenario.h"

namespace ispctl::vcam {

class Inside;

// What the host shows the session after a pass.
struct LivePass {
    double t = 0;                        // scenario seconds
    double next_event = -1;              // the next timeline event's time; < 0: none left
    const Scenario *scenario = nullptr;  // the run's timeline, the controls' events included
    const Inside *inside = nullptr;
    const std::map<std::string, int> *loads_ok = nullptr;
    const std::map<std::string, int> *loads_failed = nullptr;
};

class Live {
public:
    virtual ~Live() = default;
    // The run has begun (scenario time 0, the clock of record at origin_us).
    virtual void started(std::uint64_t origin_us) = 0;
    // Every known thread waits and virtual time is about to move on (the clock's advance hook,
    // on the host's thread): may hold time there while the session is paused.
    virtual void quiet_moment() = 0;
    // At a pass of the host's loop at scenario time t: the controls' events to apply now, each
    // at t, in the order they were turned.
    virtual std::vector<Event> take(double t) = 0;
    // After the pass, on the host's thread.
    virtual void after_pass(const LivePass &pass) = 0;
    // A line of the run's story, as the console writes it (any thread).
    virtual void story(const std::string &line) = 0;
    // The run is over.
    virtual void ended() = 0;
};

}  // namespace ispctl::vcam
