// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The replay's speed: each recording of the corpus (tests/recordings/) replayed against
// libispctl.so as fast as the machine goes, in recorded seconds per real second, and the replay
// of a whole built-in scenario recorded here in virtual time and in real time. Prints a markdown
// table after Google Benchmark's own report.
// Usage: ispctl_replay_bench [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/virtual_camera_run.h"
#include "recording/reader/recording.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/replay/replay.h"

namespace {

// One row of the closing table: replay() fills it while the benchmarks run, and main reads it
// afterwards.
struct Figure {
    double recorded_s = 0;
    std::size_t calls = 0;
    double real_s = 0;  // per replay, the mean over the iterations
    int status = 0;
};
// Keyed by the recording's path, not its display name. A recording that the command line filters
// out gets a default entry when main looks it up, so its row shows zeros.
std::map<std::string, Figure> g_figures;

// The span from the earliest begin to the latest end, so the calls need not be in order and may
// overlap. Calls at 2000000 to 2500000 us and 1500000 to 4000000 us give 2.5 s; no calls give 0.
double recorded_seconds(const ispctl::recording::Recording &r) {
    double first = 0, last = 0;
    bool any = false;
    for (const auto &c : r.calls) {
        // The first call sets the start outright; the initial 0 would otherwise win every min.
        first = any ? std::min(first, c.begin_us) : c.begin_us;
        last = std::max(last, c.end_us);
        any = true;
    }
    return (last - first) / 1e6;
}

// Google Benchmark may call this several times for one recording, with growing iteration counts,
// until the minimum time is met. Each call overwrites the same Figure, so the table shows the last
// one.
void replay(benchmark::State &state, const std::string &path) {
    const ispctl::recording::Recording r = ispctl::recording::read_recording_file(path);
    Figure &f = g_figures[path];
    f.recorded_s = recorded_seconds(r);
    f.calls = r.calls.size();
    std::FILE *sink = std::fopen("/dev/null", "w");
    ispctl::vcam::ReplayOptions options;
    options.recording = path;
    options.module_path = ISPCTL_MODULE;
    options.hex_log = "/dev/null";
    options.out = sink;
    options.err = sink;
    const auto start = std::chrono::steady_clock::now();
    std::int64_t replays = 0;
    for (auto _ : state) {
        f.status = ispctl::vcam::run_replay(options);
        ++replays;
    }
    // Four replays in 2.4 s give 0.6 s each. The floor of 1 avoids dividing by zero if the loop
    // body never ran.
    f.real_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
               static_cast<double>(std::max<std::int64_t>(replays, 1));
    std::fclose(sink);
    // This counter kind multiplies by the iterations and divides by the elapsed time: 30 recorded
    // seconds replayed 10 times in 2 s read as 150.
    state.counters["recorded_s_per_s"] =
        benchmark::Counter(f.recorded_s, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(f.calls),
                           benchmark::Counter::kIsIterationInvariantRate);
    if (f.status != 0) state.SkipWithError("the recording did not replay with status 0");
}

// Records the built-in scenario with the recording build under the virtual camera.
std::string record_scenario(const std::string &name, const std::vector<std::string> &args) {
    // The process id keeps concurrent benchmark runs apart, and the name keeps this run's two
    // recordings apart.
    const std::string path =
        "/tmp/ispctl_replay_bench_" + std::to_string(getpid()) + "_" + name + ".rec";
    ispctl::bench::record_virtual_camera(ISPCTL_SIM, ISPCTL_RECORDING_MODULE, path, args);
    return path;
}

// A folder that can't be opened yields an empty list, leaving just the scenarios recorded by main.
std::vector<std::string> corpus() {
    std::vector<std::string> files;
    if (DIR *dir = opendir(ISPCTL_CORPUS)) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rec") == 0)
                files.push_back(std::string(ISPCTL_CORPUS) + "/" + name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting keeps the rows stable between runs.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> files = corpus();
    // The whole built-in scenario, recorded here: in virtual time, and in real time at speed 10.
    const std::string whole_virtual = record_scenario("virtual", {"--speed", "max"});
    const std::string whole_realtime =
        record_scenario("realtime10", {"--realtime", "--speed", "10"});
    std::vector<std::pair<std::string, std::string>> runs;
    for (const std::string &f : files) runs.emplace_back(f.substr(f.rfind('/') + 1), f);
    runs.emplace_back("built-in scenario, virtual time (recorded here)", whole_virtual);
    runs.emplace_back("built-in scenario, real time at speed 10 (recorded here)", whole_realtime);
    // Registered at run time because the corpus is known only then, and before
    // RunSpecifiedBenchmarks, which runs what is registered. UseRealTime bases the rates on wall
    // time, as real_s is.
    for (const auto &[name, path] : runs)
        benchmark::RegisterBenchmark(("Replay/" + name).c_str(), replay, path)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n## Replay speed\n\n");
    std::printf("| recording | calls | recorded | one replay | recorded s per real s | status |\n");
    std::printf("|---|---|---|---|---|---|\n");
    double corpus_recorded = 0, corpus_real = 0;
    for (const auto &[name, path] : runs) {
        const Figure &f = g_figures[path];
        std::printf("| %s | %zu | %.2f s | %.3f s | %.1f | %d |\n", name.c_str(), f.calls,
                    f.recorded_s, f.real_s, f.real_s > 0 ? f.recorded_s / f.real_s : 0, f.status);
        // A prefix test that keeps the scenarios under /tmp out of the totals. The corpus ratio
        // divides the sums: 10 s replayed in 1 s and 90 s in 3 s give 25, not the mean of 10 and
        // 30.
        if (path.rfind(ISPCTL_CORPUS, 0) == 0) {
            corpus_recorded += f.recorded_s;
            corpus_real += f.real_s;
        }
    }
    std::printf("| the corpus, all %zu | - | %.2f s | %.3f s | %.1f | - |\n", files.size(),
                corpus_recorded, corpus_real, corpus_real > 0 ? corpus_recorded / corpus_real : 0);
    // Deleted only now, since each replay opens its recording by path.
    std::remove(whole_virtual.c_str());
    std::remove(whole_realtime.c_str());
    return 0;
}
