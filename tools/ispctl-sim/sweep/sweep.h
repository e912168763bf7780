// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Batches of runs: a sweep of a scenario over the points of a grid, a folder of scenarios or of
// recordings, whole or one shard of it (--shard K/N: the runs whose number, counted from 0, is
// K-1 modulo N), and the merge of the shards' results into one table and one JUnit file.
#pragma once

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/sweep/batch.h"
#include "tools/ispctl-sim/sweep/points.h"

namespace ispctl::vcam::sweep {

struct Shard {
    int k = 1, n = 1;  // the k-th of n, from 1
};
// "K/N" with 1 <= K <= N; nullopt, with the reason in *error, otherwise.
std::optional<Shard> parse_shard(const std::string &text, std::string *error);
inline bool in_shard(std::size_t index, const Shard &shard) {
    return index % static_cast<std::size_t>(shard.n) == static_cast<std::size_t>(shard.k - 1);
}

// The regular files in a folder whose names end in one of the extensions, sorted by name: a
// folder's runs are numbered in that order on every machine.
std::vector<std::string> folder_files(const std::string &dir,
                                      const std::vector<std::string> &extensions);

// What a batch leaves besides the runs' own outputs.
struct BatchOutputs {
    std::string results_dir;      // every run's result and lines (empty: a temporary folder)
    std::string junit;            // the batch's JUnit file (empty: none)
    std::string overlay_svg;      // the runs' charts overlaid (empty: none)
    std::ostream *out = nullptr;  // the table
    std::FILE *err = stderr;
};

// Runs the jobs and reports them: the table, the JUnit file, the overlaid chart (from each run's
// metadata file, found by metadata_of(job)); the batch's exit status.
int run_batch(const std::vector<Job> &jobs, int parallel, const BatchOutputs &outputs,
              const RunOne &run_one, const std::atomic<bool> *interrupt,
              const std::function<std::string(const Job &)> &metadata_of = {});

// A sweep, or a folder of scenarios, each scenario played at every point of the grid.
struct SweepRequest {
    std::vector<std::string> scenarios;  // files; "" for the built-in scenario
    std::vector<Axis> axes;
    Shard shard;
    int jobs = 1;
    Options options;  // the runs' options; their output files get the run's name
    BatchOutputs outputs;
};
int run_sweep(const SweepRequest &request, const std::atomic<bool> *interrupt);

// --merge: the results written by shards (files, or folders of them) as one table on out and,
// when junit is named, one JUnit file; the batch's status, or the usage status for a file that
// is not a result or a run given twice.
int merge_results(const std::vector<std::string> &paths, const std::string &junit,
                  std::ostream &out, std::FILE *err);

}  // namespace ispctl::vcam::sweep
