// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The virtual clock's speed: the built-in scenario at --speed max and the replay of a recording of
// it, each in a process of its own, in scenario seconds per real second, beside the limit of the
// method, a loop making the same number of two-thread hand-offs per ISP step on one CPU. Counted
// in runs of their own (the counting slows them): futex calls and /proc reads per ISP step, by a
// small tracer of the run's system calls. Prints a markdown table after Google Benchmark's report.
// Usage: ispctl_vtime_bench [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/virtual_camera_run.h"

namespace {

// The built-in scenario: 95 s at one ISP step per 20 ms.
constexpr double kScenarioSeconds = 95;
constexpr double kSteps = 4750;

struct Workload {
    std::string name;
    std::vector<std::string> args;  // ispctl-sim's, after --module and --hex-log
    double real_s = 0;              // one run, the mean over the iterations
    double handoffs_per_step = 0;   // the run's context switches per ISP step
    double futex_per_step = -1;     // -1: not counted
    double proc_reads_per_step = -1;
    double limit_real_s = 0;  // the hand-off loop for the same number of hand-offs
    int status = 0;
};
std::vector<Workload> g_workloads;

std::vector<char *> argv_of(std::vector<std::string> &words) {
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

std::vector<std::string> command_of(const Workload &w, const std::string &log) {
    std::vector<std::string> words{ISPCTL_SIM, "--module", ISPCTL_MODULE, "--hex-log", log};
    words.insert(words.end(), w.args.begin(), w.args.end());
    return words;
}

// Starts the workload in a child process, its output to /dev/null; traced: the child stops for
// its tracer (this process) before it runs the command.
pid_t start(std::vector<std::string> &words, bool traced) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (traced) {
            if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
            raise(SIGSTOP);
        }
        execv(words[0].c_str(), argv_of(words).data());
        _exit(127);
    }
    return child;
}

// Runs the workload once, its output to /dev/null; returns its exit status and its context
// switches (every thread's and its children's; a thread woken may take the CPU from the one
// waking it before that one blocks, so a hand-off is counted as a voluntary or as an involuntary
// switch).
int run_once(const Workload &w, long *switches) {
    const std::string log = "/tmp/ispctl_vtime_bench_" + std::to_string(getpid()) + ".log";
    std::vector<std::string> words = command_of(w, log);
    const pid_t child = start(words, false);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::remove(log.c_str());
    *switches = usage.ru_nvcsw + usage.ru_nivcsw;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void run_workload(benchmark::State &state, Workload *w) {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t runs = 0;
    long switches = 0;
    for (auto _ : state) {
        long run_switches = 0;
        w->status = run_once(*w, &run_switches);
        switches += run_switches;
        ++runs;
    }
    const double n = static_cast<double>(std::max<std::int64_t>(runs, 1));
    w->real_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
    w->handoffs_per_step = static_cast<double>(switches) / n / kSteps;
    state.counters["scenario_s_per_s"] =
        benchmark::Counter(kScenarioSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["handoffs_per_step"] = w->handoffs_per_step;
    if (w->status != 0) state.SkipWithError("the run did not end with status 0");
}

// The limit: two threads on one CPU handing a turn to each other through a futex word, as the
// clock's threads do, the same number of times as a run blocks.
void hand_off_limit(benchmark::State &state, Workload *w) {
    const long handoffs = static_cast<long>(w->handoffs_per_step * kSteps + 0.5);
    cpu_set_t before, one;
    sched_getaffinity(0, sizeof before, &before);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t runs = 0;
    for (auto _ : state) {
        std::atomic<int> turn{0};  // 0: this thread's, 1: the other's
        const auto take_turns = [&turn](int mine, long times) {
            for (long i = 0; i < times; ++i) {
                while (turn.load(std::memory_order_acquire) != mine)
                    syscall(SYS_futex, &turn, FUTEX_WAIT_PRIVATE, 1 - mine, nullptr, nullptr, 0);
                turn.store(1 - mine, std::memory_order_release);
                syscall(SYS_futex, &turn, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
            }
        };
        std::thread other(take_turns, 1, handoffs / 2);
        take_turns(0, handoffs - handoffs / 2);
        other.join();
        ++runs;
    }
    w->limit_real_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(std::max<std::int64_t>(runs, 1));
    sched_setaffinity(0, sizeof before, &before);
    state.counters["scenario_s_per_s"] =
        benchmark::Counter(kScenarioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// Reads a path the traced process passed to a system call.
std::string path_in(pid_t tid, unsigned long address) {
    char buffer[64] = {};
    iovec local{buffer, sizeof buffer - 1},
        remote{reinterpret_cast<void *>(address), sizeof buffer - 1};
    return process_vm_readv(tid, &local, 1, &remote, 1, 0) > 0 ? std::string(buffer)
                                                               : std::string();
}

// Runs the workload once under a tracer of its threads' system calls (not its child processes');
// counts the futex calls and the opens and reads of directories under /proc. False when the
// process cannot be traced.
bool count_calls(Workload &w) {
#if defined(__x86_64__)
    const std::string log = "/tmp/ispctl_vtime_bench_" + std::to_string(getpid()) + ".log";
    std::vector<std::string> words = command_of(w, log);
    const pid_t child = start(words, true);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return false;
    ptrace(PTRACE_SETOPTIONS, child, nullptr,
           reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE |
                                    PTRACE_O_EXITKILL));
    ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    std::map<pid_t, bool> in_call;  // per thread: between a call's entry and its exit
    long futex = 0, proc_reads = 0;
    std::map<pid_t, bool> proc_dir;  // per thread: its last open was of a /proc directory
    for (;;) {
        const pid_t tid = waitpid(-1, &status, __WALL);
        if (tid < 0) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (tid == child) break;
            continue;
        }
        if (!WIFSTOPPED(status)) continue;
        int deliver = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            bool &inside = in_call[tid];
            inside = !inside;
            if (inside) {
                user_regs_struct regs{};
                ptrace(PTRACE_GETREGS, tid, nullptr, &regs);
                if (regs.orig_rax == SYS_futex) ++futex;
                if (regs.orig_rax == SYS_openat) {
                    const std::string path = path_in(tid, regs.rsi);
                    proc_reads += path.rfind("/proc", 0) == 0;
                }
                if (regs.orig_rax == SYS_getdents64) ++proc_reads;
            }
        } else if (status >> 16 == 0 && WSTOPSIG(status) != SIGSTOP &&
                   WSTOPSIG(status) != SIGTRAP) {
            deliver = WSTOPSIG(status);
        }
        ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void *>(static_cast<long>(deliver)));
    }
    std::remove(log.c_str());
    w.futex_per_step = static_cast<double>(futex) / kSteps;
    w.proc_reads_per_step = static_cast<double>(proc_reads) / kSteps;
    return true;
#else
    (void)w;
    return false;
#endif
}

std::string fixed(double value, const char *format) {
    if (value < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    // A recording of the built-in scenario made here in virtual time, for the replay.
    const std::string recording = "/tmp/ispctl_vtime_bench_" + std::to_string(getpid()) + ".rec";
    ispctl::bench::record_virtual_camera(ISPCTL_SIM, ISPCTL_RECORDING_MODULE, recording,
                                         {"--speed", "max"});
    g_workloads = {{"built-in scenario, --speed max", {"--speed", "max"}},
                   {"its replay (recorded here in virtual time)", {"--replay", recording}}};
    for (Workload &w : g_workloads) {
        benchmark::RegisterBenchmark(("VirtualTime/" + w.name).c_str(), run_workload, &w)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("HandOffLimit/" + w.name).c_str(), hand_off_limit, &w)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (Workload &w : g_workloads) count_calls(w);
    std::remove(recording.c_str());

    std::printf("\n## Virtual time\n\n");
    std::printf(
        "| run (%.0f s, %.0f ISP steps) | one run | scenario s per real s | futex calls per step | "
        "/proc reads per step | hand-offs per step | the limit: hand-off loop | its scenario s per "
        "real s | ratio to the limit | status |\n",
        kScenarioSeconds, kSteps);
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Workload &w : g_workloads)
        std::printf("| %s | %.1f ms | %.0f | %s | %s | %.2f | %.1f ms | %.0f | %.2f | %d |\n",
                    w.name.c_str(), w.real_s * 1e3, w.real_s > 0 ? kScenarioSeconds / w.real_s : 0,
                    fixed(w.futex_per_step, "%.2f").c_str(),
                    fixed(w.proc_reads_per_step, "%.2f").c_str(), w.handoffs_per_step,
                    w.limit_real_s * 1e3,
                    w.limit_real_s > 0 ? kScenarioSeconds / w.limit_real_s : 0,
                    w.real_s > 0 ? w.limit_real_s / w.real_s : 0, w.status);
    return 0;
}
