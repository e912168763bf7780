// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Batches of runs: a sweep of the built-in scenario over 15 points at --speed max against its
// slowest run alone times the rounds the machine's processors need (ceil(15 / processors)), and
// --merge of 1000 results (a table and a JUnit file). Each is a run of ispctl-sim in a process of
// its own; the best of a few repetitions counts. Prints a markdown table.
// Usage: ispctl_sweep_bench [repetitions, default 3]
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

constexpr int kPoints = 15;
constexpr int kMergedResults = 1000;

// Runs ispctl-sim with args, its lines to /dev/null; the real seconds it took, or -1 when it failed
// to start or ended with a status other than those listed.
double timed_run(const std::vector<std::string> &args, std::initializer_list<int> statuses = {0}) {
    std::vector<std::string> words{ISPCTL_SIM, "--module", ISPCTL_MODULE};
    words.insert(words.end(), args.begin(), args.end());
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        std::FILE *null = std::fopen("/dev/null", "w");
        if (null != nullptr) ::dup2(::fileno(null), STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool expected = WIFEXITED(status) && std::find(statuses.begin(), statuses.end(),
                                                         WEXITSTATUS(status)) != statuses.end();
    return expected ? seconds : -1;
}

std::string kelvin(int i) { return std::to_string(3000 + 300 * i); }

}  // namespace

int main(int argc, char **argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const long processors = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    const ispctl::support::TempDir dir("ispctl-sweep-bench");

    std::string values;
    for (int i = 0; i < kPoints; ++i) values += (i == 0 ? "" : ",") + kelvin(i);
    // The slowest point alone (a sweep of that one point, so that both pay the same process start).
    double slowest = 0;
    for (int i = 0; i < kPoints; ++i) {
        double best = 1e9;
        for (int r = 0; r < repetitions; ++r)
            best = std::min(best, timed_run({"--speed", "max", "--sweep", "kelvin=" + kelvin(i),
                                             "--jobs", "1"}));
        if (best < 0) {
            std::fprintf(stderr, "a run of kelvin=%s failed\n", kelvin(i).c_str());
            return 1;
        }
        slowest = std::max(slowest, best);
    }
    double sweep = 1e9;
    for (int r = 0; r < repetitions; ++r)
        sweep = std::min(sweep, timed_run({"--speed", "max", "--sweep", "kelvin=" + values,
                                           "--results", dir.file("sweep")}));
    const double rounds = std::ceil(static_cast<double>(kPoints) / static_cast<double>(processors));

    // 1000 results, each one of the sweep's with its own number.
    std::ifstream in(dir.file("sweep") + "/run-000001.json");
    std::stringstream one;
    one << in.rdbuf();
    const std::string text = one.str();
    const std::string key = "\"index\":0,";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) {
        std::fprintf(stderr, "the sweep left no result\n");
        return 1;
    }
    const std::string results = dir.file("results");
    ::mkdir(results.c_str(), 0755);
    for (int i = 0; i < kMergedResults; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/run-%06d.json", i + 1);
        std::ofstream(results + name)
            << text.substr(0, at) << "\"index\":" << i << "," << text.substr(at + key.size());
    }
    double merge = 1e9;
    for (int r = 0; r < repetitions; ++r)
        merge = std::min(merge, timed_run({"--merge", results, "--junit", dir.file("merged.xml")}));

    std::printf("## Batches\n\n| figure | measured | goal |\n|---|---|---|\n");
    std::printf("| sweep of %d points of the built-in scenario, `--speed max` | %.2f s |  |\n",
                kPoints, sweep);
    std::printf("| its slowest point alone | %.2f s |  |\n", slowest);
    std::printf("| sweep / (slowest x ceil(%d / %ld processors) = %.0f) | %.2f | <= 1.3 |\n",
                kPoints, processors, rounds, sweep / (slowest * rounds));
    std::printf("| `--merge` of %d results, table and JUnit | %.3f s | <= 1 s |\n", kMergedResults,
                merge);
    return sweep > 0 && merge > 0 ? 0 : 1;
}
