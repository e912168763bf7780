// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A batch of runs side by side: each run in a process of its own, forked from the tool before it
// has started anything (the simulator is one per process), at most `jobs` at a time. A run's
// lines go to a file of its own; its result is written by the run's process and read back.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/ispctl-sim/sweep/results.h"

namespace ispctl::vcam::sweep {

struct Job {
    std::size_t index = 0;  // in the whole batch
    std::string input;      // as the table names it
    std::string point;      // as the table names it
};

// Runs one job in its own process: the run's lines on standard output, its expectations' results
// into *checks; returns its exit status.
using RunOne = std::function<int(const Job &job, std::vector<CheckResult> *checks)>;

// The file names of a job's result and lines in a batch's folder.
std::string result_file(const std::string &dir, std::size_t index);
std::string lines_file(const std::string &dir, std::size_t index);

// Runs the jobs, `jobs` at a time, writing each result and the run's lines into dir; returns the
// results in the jobs' order. Once *interrupt is raised no further job starts (the running ones
// end through their own Exit: they share the tool's signals).
std::vector<RunResult> run_jobs(const std::vector<Job> &jobs, int parallel, const std::string &dir,
                                const RunOne &run_one, const std::atomic<bool> *interrupt);

// The processors this machine has (at least 1).
int processors();

}  // namespace ispctl::vcam::sweep
