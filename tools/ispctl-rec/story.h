// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// What a recording tells without a module: the threads by role, the failed calls by function, the
// parameter-set loads and switches, the pipeline's resets and the module's own log lines (the
// insight after the summary), and the story in time order as a replay would tell it.
#pragma once

#include <ostream>

#include "base/record.h"
#include "recording/reader/recording.h"

namespace ispctl::rec {

// After the summary: threads by role with their calls, failed calls by function (count, first
// at), loads (each switch of the set in force) and their failures, resets, and the module's log
// lines (the first distinct few, each with its count and first time).
void print_insight(const recording::Recording &recording, const base::Run &run, std::ostream &out);

// The story in time order, each line stamped with the recording's time: the host's calls, the
// module's log lines, loads, resets, bursts of failed ISP steps and runs of failed platform calls
// (one line for a run of the same failure on a thread), and how the recording ends.
void print_story(const recording::Recording &recording, const base::Run &run, std::ostream &out);

}  // namespace ispctl::rec
