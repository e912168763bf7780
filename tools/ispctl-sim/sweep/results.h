// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The result of one run of a batch (a sweep, a folder of scenarios or of recordings), as a shard
// writes it and --merge reads it: what the run was, its exit status, its summary figures and its
// expectations. The table and the JUnit file of a batch are made from these alone, so that the
// shards of a batch merged give what one run of the whole gives.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/ispctl-sim/outputs/acceptance.h"

namespace ispctl::vcam::sweep {

struct RunResult {
    std::size_t index = 0;  // in the whole batch, from 0
    std::string input;      // the scenario or recording played
    std::string point;      // the sweep's point ("" outside a sweep)
    int status = 0;         // the run's exit status
    double seconds = 0;     // real time the run took
    long long started = 0;  // when it started, seconds since the epoch
    std::string lines;      // the run's lines, when at hand (not in the result file)
    std::vector<std::pair<std::string, std::string>> figures;  // the summary's, in table order
    std::vector<CheckResult> checks;
};

// The figures of the run just made, from the simulator's state and journal.
std::vector<std::pair<std::string, std::string>> run_figures();

std::string result_json(const RunResult &result);
// A result file's run; nullopt, with the reason in *error, for a file that is not one.
std::optional<RunResult> read_result(const std::string &path, std::string *error);

// The table of a batch's runs (in index order): one row per run with its figures, its status and
// its expectations met, then the count of runs that ended well.
void write_table(std::ostream &out, std::vector<RunResult> results);

// JUnit XML of a batch: one test suite per run with its lines in system-out, one test case per
// expectation, and "the run ended cleanly" for a run without expectations or one that ended
// badly for another reason.
void write_batch_junit(std::ostream &out, std::vector<RunResult> results);

// 0 when every run ended well (status 0), else the first bad status in index order.
int batch_status(const std::vector<RunResult> &results);

}  // namespace ispctl::vcam::sweep
