// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Batches of runs: sweeps, folders, shards and their merge.
#include "tools/ispctl-sim/sweep/sweep.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include "support/checked_files.h"
#include "support/files.h"
#include "tools/ispctl-sim/sweep/overlay_svg.h"

namespace ispctl::vcam::sweep {
namespace {

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the ending.
bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A path that cannot be examined counts as no folder. A symbolic link to a folder counts as one,
// since stat follows links.
bool is_dir(const std::string &path) {
    struct stat64 info {};
    return ::stat64(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Both searches lean on npos: without a slash, npos + 1 is 0 and the whole path is kept; without a
// dot, substr runs to the end. Only the last extension goes, so "a/b.c.yaml" gives "b.c".
std::string stem_of(const std::string &path) {
    std::string name = path.substr(path.rfind('/') + 1);
    return name.substr(0, name.rfind('.'));
}

// An empty path stands for the built-in scenario. Planning and running both read through here, so
// they treat it alike.
ReadResult read_input(const std::string &path) {
    return path.empty() ? read_scenario(default_scenario_text(), "default.yaml")
                        : read_scenario_file(path);
}

// A run's output files named after its run: the scenario's name in a folder, the point in a sweep.
void name_outputs(Options &options, const std::string &tag) {
    for (std::string *path :
         {&options.report_svg, &options.junit, &options.metadata, &options.trace})
        *path = tagged_path(*path, tag);
}

}  // namespace

// Each number must fill its side of the first slash exactly, which the end pointer of strtol
// shows. "2/4" gives k = 2, n = 4; "1x/4" stops before the slash and "1/2/3" stops at the second
// one, so both are refused.
std::optional<Shard> parse_shard(const std::string &text, std::string *error) {
    const std::size_t slash = text.find('/');
    Shard shard;
    char *end = nullptr;
    bool ok = slash != std::string::npos && slash > 0 && slash + 1 < text.size();
    if (ok) {
        shard.k = static_cast<int>(std::strtol(text.c_str(), &end, 10));
        ok = end == text.c_str() + slash;
    }
    if (ok) {
        shard.n = static_cast<int>(std::strtol(text.c_str() + slash + 1, &end, 10));
        ok = end == text.c_str() + text.size();
    }
    // The character test refuses what strtol would accept by itself, such as leading spaces or a
    // sign: "+1/2" fails here.
    if (!ok || text.find_first_not_of("0123456789/") != std::string::npos || shard.n < 1 ||
        shard.n > 1000000 || shard.k < 1 || shard.k > shard.n) {
        *error = "--shard " + text + ": not K/N with 1 <= K <= N (the K-th of N parts)";
        return std::nullopt;
    }
    return shard;
}

std::vector<std::string> folder_files(const std::string &dir,
                                      const std::vector<std::string> &extensions) {
    std::vector<std::string> files;
    DIR *d = ::opendir(dir.c_str());
    // A folder that cannot be opened gives the same empty list as one without matching files.
    if (d == nullptr) return files;
    // The 64-bit forms: a 32-bit build's readdir fails on a folder whose entries' offsets are
    // 64-bit hashes (as on ext4), and its stat on 64-bit inode numbers.
    while (const dirent64 *entry = ::readdir64(d)) {
        const std::string name = entry->d_name;
        const std::string path = (ends_with(dir, "/") ? dir : dir + "/") + name;
        // Names starting with a dot are passed over, which also drops "." and "..". Links to
        // regular files are kept, because stat looks at the target.
        struct stat64 info {};
        if (name[0] == '.' || ::stat64(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // An empty list of extensions lets every regular file through.
        if (extensions.empty() ||
            std::any_of(extensions.begin(), extensions.end(),
                        [&](const std::string &e) { return ends_with(name, e); }))
            files.push_back(path);
    }
    ::closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

// Runs the jobs first, then writes the table, the JUnit file and the chart in that order. The
// status settles on the runs before the files are written, so a failed output shows in it only
// when the runs themselves gave 0.
int run_batch(const std::vector<Job> &jobs, int parallel, const BatchOutputs &outputs,
              const RunOne &run_one, const std::atomic<bool> *interrupt,
              const std::function<std::string(const Job &)> &metadata_of) {
    // Declared outside the branch so that the temporary folder's object lives until the function
    // returns, while dir is in use.
    std::optional<support::TempDir> temp;
    std::string dir = outputs.results_dir;
    if (dir.empty()) {
        temp.emplace("ispctl-sim-batch");
        dir = temp->path();
    } else {
        ::mkdir(dir.c_str(), 0755);
    }
    // The result of mkdir is not looked at, since the folder may already exist; this test decides
    // instead. mkdir makes one level only, so a missing parent ends here too.
    if (dir.empty() || !is_dir(dir)) {
        std::fprintf(outputs.err, "ispctl-sim: cannot make the folder for the runs' results %s\n",
                     dir.c_str());
        return kExitOutputFailed;
    }
    const std::vector<RunResult> results = run_jobs(jobs, parallel, dir, run_one, interrupt);
    std::ostream &out = outputs.out != nullptr ? *outputs.out : std::cout;
    write_table(out, results);
    if (!outputs.results_dir.empty())
        out << "  results and each run's lines in " << outputs.results_dir << "\n";
    out.flush();
    // Fewer results than jobs means the batch was cut short, and that outranks the status of the
    // runs that did finish.
    int status = results.size() < jobs.size() ? kExitInterrupted : batch_status(results);
    if (!outputs.junit.empty() && !write_output(outputs.junit, outputs.err, [&](std::ostream &o) {
            write_batch_junit(o, results);
        }))
        status = status == 0 ? kExitOutputFailed : status;
    // An empty metadata_of, the default argument, turns the chart off even when a path for it is
    // given.
    if (!outputs.overlay_svg.empty() && metadata_of) {
        std::vector<OverlayRun> runs;
        for (const Job &job : jobs)
            runs.push_back(
                read_overlay_run(metadata_of(job), job.point.empty() ? job.input : job.point));
        if (!write_output(outputs.overlay_svg, outputs.err,
                          [&](std::ostream &o) { write_overlay_svg(o, runs); }))
            status = status == 0 ? kExitOutputFailed : status;
        else if (outputs.overlay_svg != "-")
            out << "  Overlaid chart: " << outputs.overlay_svg << "\n";
    }
    return status;
}

// Plans the whole grid, then hands this shard's jobs to run_batch. Runs are numbered scenario by
// scenario: with 2 scenarios and 3 points, the second scenario's last point is 1 * 3 + 2 = 5, and
// shard 2/2 takes runs 1, 3 and 5.
int run_sweep(const SweepRequest &request, const std::atomic<bool> *interrupt) {
    const std::vector<Point> points = grid(request.axes);
    struct Planned {
        std::string scenario;
        Point point;
        std::string tag;
    };
    std::vector<Job> jobs;
    // A map rather than a vector, because a shard's indices have gaps.
    std::map<std::size_t, Planned> planned;  // by the job's index
    std::size_t index = 0;
    for (const std::string &scenario : request.scenarios) {
        // Every scenario and point is checked before any run starts.
        const ReadResult read = read_input(scenario);
        if (!read.scenario) {
            std::cerr << read.error << "\n";
            return kExitBadScenario;
        }
        for (const Point &point : points) {
            // A fresh copy for each point, so that one point's settings do not carry over to the
            // next.
            Scenario s = *read.scenario;
            std::string param_file;
            if (const std::string why = apply_point(point, &s, &param_file); !why.empty()) {
                std::cerr << "ispctl-sim: " << why << " (see --help)\n";
                return kExitUsage;
            }
            if (!param_file.empty())
                if (const std::string why = support::input_problem(param_file); !why.empty()) {
                    std::cerr << "ispctl-sim: --sweep param-file=" << param_file
                              << ": cannot be read: " << why << " (see --help)\n";
                    return kExitUsage;
                }
            // The index advances before the shard test, so a run has the same number in every
            // shard and merge_results can tell runs apart by it. The checks above also cover
            // points of other shards, so a bad point stops each shard.
            const std::size_t i = index++;
            if (!in_shard(i, request.shard)) continue;
            // The scenario's stem enters the tag only when there are several scenarios; a comma
            // joins it to the point's part when both are present.
            std::string tag = request.scenarios.size() > 1 ? stem_of(scenario) : "";
            const std::string point_part = point_tag(point);
            if (!point_part.empty()) tag += (tag.empty() ? "" : ",") + point_part;
            jobs.push_back({i, scenario.empty() ? "default.yaml" : scenario, point_text(point)});
            planned[i] = {scenario, point, tag};
        }
    }
    // The temporary folder is needed only when a chart is wanted and no metadata path was named.
    // The lambdas below hold it by reference, so it must outlive the call to run_batch.
    std::optional<support::TempDir> charts;
    const bool overlay = !request.outputs.overlay_svg.empty();
    if (overlay && request.options.metadata.empty()) charts.emplace("ispctl-sim-overlay");
    // Must name the same file that run_one has the run write: both use the folder and index, or
    // both the metadata path and the tag.
    const auto metadata_of = [&](const Job &job) {
        if (charts) return charts->file("run-" + std::to_string(job.index) + ".jsonl");
        return tagged_path(request.options.metadata, planned.at(job.index).tag);
    };
    const RunOne run_one = [&](const Job &job, std::vector<CheckResult> *checks) {
        const Planned &p = planned.at(job.index);
        ReadResult read = read_input(p.scenario);
        Scenario s = *read.scenario;
        Options options = request.options;
        // Applied again from the plan, this time with the parameter file going into the run's own
        // options. The point already passed this call during planning.
        apply_point(p.point, &s, &options.param_file);
        name_outputs(options, p.tag);
        // Comes after name_outputs, so the path in the temporary folder is left untagged.
        if (charts) {
            options.metadata = charts->file("run-" + std::to_string(job.index) + ".jsonl");
            options.metadata_every = 5;
        }
        if (!p.scenario.empty()) options.scenario_file = p.scenario;
        options.out = stdout;
        options.err = stderr;
        options.checks = checks;
        return run_camera(s, options);
    };
    BatchOutputs outputs = request.outputs;
    if (!overlay) outputs.overlay_svg.clear();
    return run_batch(jobs, request.jobs, outputs, run_one, interrupt, metadata_of);
}

int merge_results(const std::vector<std::string> &paths, const std::string &junit,
                  std::ostream &out, std::FILE *err) {
    std::vector<std::string> files;
    for (const std::string &path : paths) {
        // A folder gives its .json files in sorted order; a path named directly is taken whatever
        // its extension.
        if (is_dir(path)) {
            const std::vector<std::string> in = folder_files(path, {".json"});
            files.insert(files.end(), in.begin(), in.end());
        } else {
            files.push_back(path);
        }
    }
    std::vector<RunResult> results;
    // Keeps the file each index came from, so that a duplicate can be reported with both names.
    std::map<std::size_t, std::string> seen;
    for (const std::string &file : files) {
        if (const std::string why = support::input_problem(file); !why.empty()) {
            std::fprintf(err, "ispctl-sim: --merge %s: cannot be read: %s\n", file.c_str(),
                         why.c_str());
            return kExitUsage;
        }
        std::string error;
        std::optional<RunResult> r = read_result(file, &error);
        if (!r) {
            std::fprintf(err, "ispctl-sim: --merge %s\n", error.c_str());
            return kExitUsage;
        }
        // emplace leaves the earlier entry in place, so it->second is the first file. The message
        // counts from 1: index 0 is shown as run 1.
        if (const auto [it, fresh] = seen.emplace(r->index, file); !fresh) {
            std::fprintf(err, "ispctl-sim: --merge: run %zu is in both %s and %s\n", r->index + 1,
                         it->second.c_str(), file.c_str());
            return kExitUsage;
        }
        // The run's lines lie beside its result, where --results left them.
        if (ends_with(file, ".json")) {
            // Swaps the five characters of ".json" for ".txt". The lines are optional: if they
            // cannot be read, the run is merged with none.
            const std::string lines = file.substr(0, file.size() - 5) + ".txt";
            if (support::input_problem(lines).empty()) r->lines = support::read_file(lines);
        }
        results.push_back(std::move(*r));
    }
    write_table(out, results);
    // As in run_batch, a bad status from the runs is kept over a failure to write the JUnit file.
    int status = batch_status(results);
    if (!junit.empty() &&
        !write_output(junit, err, [&](std::ostream &o) { write_batch_junit(o, results); }))
        status = status == 0 ? kExitOutputFailed : status;
    return status;
}

}  // namespace ispctl::vcam::sweep
