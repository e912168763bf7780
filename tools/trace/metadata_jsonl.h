// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A run's samples, events and frames as JSON lines, one object per line, in time order.
#pragma once

#include <ostream>

#include "base/call_facts.h"

namespace ispctl::trace {

// One {"type":"step", ...} line per sample (all of run.samples: the producer chooses how often)
// and one {"type":"event", ...} line per event, and one {"type":"frame", ...} line per frame of
// run.frames with its statistics, merged by time. "t" is in seconds from run.origin_us.
void write_metadata_jsonl(std::ostream &out, const base::Run &run);

}  // namespace ispctl::trace
