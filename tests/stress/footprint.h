// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// What a bring-up or a shutdown may leave behind (threads, descriptors, parameter files, heap),
// and the helpers that make two such snapshots comparable.
#pragma once

#include <cstdio>

#include "support/heap_probe.h"

namespace ispctl::test {

struct Footprint {
    int threads = 0;
    int fds = 0;
    int param_files = 0;
    support::HeapUse heap;
};
Footprint footprint();

// Restores the simulator's defaults with a 1920 x 1080 picture and the given time scale. The
// simulator's own records are freed, so heap snapshots taken right after it compare the module's.
void restart_sim(double time_scale);

// Runs one bring-up and shutdown and grows the simulator's journal and log storage beyond what
// one bring-up needs, so that first-use allocations (the C library's stdout buffer, the
// simulator's tables) happen before a baseline is taken. Ends with restart_sim(time_scale).
void warm_up(double time_scale);

// Sends standard output to /dev/null for the object's lifetime.
class SilencedStdout {
public:
    SilencedStdout();
    ~SilencedStdout();
    SilencedStdout(const SilencedStdout &) = delete;
    SilencedStdout &operator=(const SilencedStdout &) = delete;

private:
    int saved_ = -1;
};

}  // namespace ispctl::test
