// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A batch of runs side by side, one process each.
#include "tools/ispctl-sim/sweep/batch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>

#include "support/files.h"

namespace ispctl::vcam::sweep {
namespace {

std::string numbered(const std::string &dir, std::size_t index, const char *extension) {
    char name[48];
    std::snprintf(name, sizeof name, "/run-%06zu.%s", index + 1, extension);
    return dir + name;
}

// A virtual-time run keeps to the CPU it starts on. Forked close together, runs often start on
// one CPU and would then share it to the end while others idle; so each of the batch's slots of
// parallel runs takes a CPU of its own from those the process may use (the slot-th, round).
void keep_to_slot_cpu(std::size_t slot) {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    const int count = CPU_COUNT(&allowed);
    if (count <= 1) return;
    int wanted = static_cast<int>(slot % static_cast<std::size_t>(count));
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed) || wanted-- != 0) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
        return;
    }
}

// In the forked process: the run, its result written, and the process ended without running the
// tool's own exit handlers (they belong to the parent).
[[noreturn]] void run_child(const Job &job, std::size_t slot, const std::string &dir,
                            const RunOne &run_one) {
    keep_to_slot_cpu(slot);
    const int fd =
        ::open(lines_file(dir, job.index).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    RunResult result;
    result.index = job.index;
    result.input = job.input;
    result.point = job.point;
    result.status = run_one(job, &result.checks);
    result.figures = run_figures();
    std::fflush(nullptr);
    const std::string path = result_file(dir, job.index);
    {
        std::ofstream out(path + ".part", std::ios::binary);
        out << result_json(result);
    }
    std::rename((path + ".part").c_str(), path.c_str());
    ::_exit(0);
}

}  // namespace

std::string result_file(const std::string &dir, std::size_t index) {
    return numbered(dir, index, "json");
}
std::string lines_file(const std::string &dir, std::size_t index) {
    return numbered(dir, index, "txt");
}

int processors() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

std::vector<RunResult> run_jobs(const std::vector<Job> &jobs, int parallel, const std::string &dir,
                                const RunOne &run_one, const std::atomic<bool> *interrupt) {
    using Clock = std::chrono::steady_clock;
    struct Running {
        std::size_t job;
        std::size_t slot;
        Clock::time_point start;
        long long started;
    };
    std::vector<bool> slot_taken(static_cast<std::size_t>(std::max(1, parallel)), false);
    std::map<pid_t, Running> running;
    std::vector<RunResult> results(jobs.size());
    std::vector<bool> done(jobs.size(), false);
    std::size_t next = 0;
    const auto finished = [&](pid_t pid, int wait_status) {
        const Running r = running.at(pid);
        running.erase(pid);
        slot_taken[r.slot] = false;
        const Job &job = jobs[r.job];
        std::string error;
        std::optional<RunResult> read = read_result(result_file(dir, job.index), &error);
        RunResult result = read ? *read : RunResult{};
        if (!read) {  // the run's process died before it could say how the run ended
            result.index = job.index;
            result.input = job.input;
            result.point = job.point;
            result.status = WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : 70;
        }
        result.seconds = std::chrono::duration<double>(Clock::now() - r.start).count();
        result.started = r.started;
        {
            std::ofstream out(result_file(dir, job.index), std::ios::binary);
            out << result_json(result);
        }
        result.lines = support::read_file(lines_file(dir, job.index));
        results[r.job] = std::move(result);
        done[r.job] = true;
    };
    std::fflush(nullptr);  // nothing buffered may be written twice
    while (next < jobs.size() || !running.empty()) {
        const bool stop = interrupt != nullptr && interrupt->load();
        while (!stop && next < jobs.size() &&
               static_cast<int>(running.size()) < std::max(1, parallel)) {
            const std::size_t slot = static_cast<std::size_t>(
                std::find(slot_taken.begin(), slot_taken.end(), false) - slot_taken.begin());
            const pid_t pid = ::fork();
            if (pid == 0) run_child(jobs[next], slot, dir, run_one);
            if (pid < 0) break;
            slot_taken[slot] = true;
            running[pid] = {next, slot, Clock::now(), static_cast<long long>(std::time(nullptr))};
            ++next;
        }
        if (running.empty()) break;
        int wait_status = 0;
        const pid_t pid = ::waitpid(-1, &wait_status, 0);
        if (pid > 0 && running.count(pid) != 0)
            finished(pid, wait_status);
        else if (pid < 0 && errno != EINTR)
            break;
    }
    std::vector<RunResult> made;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (done[i]) made.push_back(std::move(results[i]));
    return made;
}

}  // namespace ispctl::vcam::sweep
