// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Benchmarks of libispctl.so on the simulated platform. Each reports a ratio against a baseline
// measured in the same run, or a count; the summary table at the end is what the README shows.
// ISPCTL_BENCH_SECONDS sets the length of the timed runs (default 10 s).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ispctl/ispctl.h"
#include "operations/operation_table.h"
#include "platform/host_services.h"
#include "platform/isp_sdk.h"
#include "platform/sensor_driver.h"
#include "sim/sim.h"
#include "support/heap_probe.h"
#include "support/threads.h"

namespace {

using Clock = std::chrono::steady_clock;
using ispctl::operations::Operation;
using ispctl::support::task_ids;
using ispctl::support::this_thread_id;
using ispctl::support::thread_cpu_ns;

constexpr unsigned kPeriodUs = 20000;  // the run loop's sleep between steps

double run_seconds() {
    const char *text = std::getenv("ISPCTL_BENCH_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 10.0;
    return seconds > 0 ? seconds : 10.0;
}

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

void sleep_for_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// ---- Statistics ----

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return NAN;
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
    return samples[std::min(samples.size() - 1, rank > 0 ? rank - 1 : 0)];
}

double mean(const std::vector<double> &samples) {
    double sum = 0;
    for (double s : samples) sum += s;
    return samples.empty() ? NAN : sum / static_cast<double>(samples.size());
}

// Intervals between successive timestamps, in milliseconds.
std::vector<double> periods_ms(const std::vector<std::int64_t> &times) {
    std::vector<double> periods;
    for (std::size_t i = 1; i < times.size(); ++i)
        periods.push_back(static_cast<double>(times[i] - times[i - 1]) / 1e6);
    return periods;
}

// ---- The summary ----

struct Row {
    std::string measure, module, baseline, result, goal;
};
std::vector<Row> g_summary;    // the headline figures
std::vector<Row> g_latencies;  // one row per operation of the table

std::string fmt(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void print_table(const char *title, const std::vector<Row> &rows) {
    std::printf("\n## %s\n\n", title);
    std::printf("| measure | module | baseline (same run) | ratio or count | goal |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Row &row : rows)
        std::printf("| %s | %s | %s | %s | %s |\n", row.measure.c_str(), row.module.c_str(),
                    row.baseline.c_str(), row.result.c_str(), row.goal.c_str());
}

void print_summary() {
    print_table("Summary", g_summary);
    print_table("Operation latency", g_latencies);
    std::fflush(stdout);
}

// ---- Bringing the module up quietly ----

class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int saved_;
};

bool wait_for(bool (*pred)(), double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool g_up = false;

// A fresh simulator, the module brought up and its run loop stepping.
bool bring_up(unsigned step_us = 0) {
    if (g_up) QV_ISP_Exit();
    sim::reset();
    sim::set_picture_size(1920, 1080);
    sim::with_state([&](sim::State &s) { s.run_step_us = step_us; });
    int rc;
    {
        QuietStdout quiet;
        rc = QV_ISP_Init();
    }
    g_up = rc == 0 && wait_for([] { return sim::call_count("API_ISP_Run") > 0; }, 5);
    return g_up;
}

void shut_down() {
    if (g_up) QV_ISP_Exit();
    g_up = false;
}

// ---- Threads and their CPU time ----

// Voluntary context switches of a thread of this process: each is one time it blocked, so
// between two samples taken while it sleeps, the number of times it woke up.
std::int64_t thread_wakeups(long tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::atoll(line.c_str() + sizeof "voluntary_ctxt_switches:");
    return 0;
}

// What a baseline loop does besides sleeping 20 ms a period, and how it sleeps.
enum class Baseline {
    Bare,              // nothing; usleep()
    ModuleCalls,       // the platform calls of the module's three threads, at their rates
    ModuleCallsFutex,  // the same, waiting as the module's threads do: a timed futex wait
};

// The platform calls of one cycle of the adaptive worker, when nothing needs switching: the two
// gain readouts, the resolution flag, the temperature registers under a lock, the day/night
// status twice and the kind of set in force.
void adaptive_cycle_calls() {
    static std::mutex lock;
    AeInfo info{};
    API_ISP_GetAeInfo(&info);
    API_ISP_GetAeInfo(&info);
    int flag = 0;
    QV_GET_ChangeResolutionFlag(&flag);
    {
        std::lock_guard<std::mutex> hold(lock);
        for (unsigned short reg = 0x4a; reg <= 0x4f; ++reg)
            benchmark::DoNotOptimize(Sensor_Read(reg));
    }
    benchmark::DoNotOptimize(QV_LOCAL_GetDayNightStatus());
    benchmark::DoNotOptimize(QV_LOCAL_GetDayNightStatus());
    benchmark::DoNotOptimize(QV_GET_LoadISPHexFileType());
}

// The platform calls of one sample of the settings watcher: the record, the AE state, IR-cut.
void watcher_cycle_calls() {
    benchmark::DoNotOptimize(GetSysInfo());
    AeInfo info{};
    API_ISP_GetAeInfo(&info);
    benchmark::DoNotOptimize(QV_GET_IRCUT_VALUE());
}

// A baseline loop with the run loop's 20 ms sleep; it records when it woke.
class BaselineLoop {
public:
    explicit BaselineLoop(Baseline kind) {
        times_.reserve(1 << 16);
        thread_ = std::thread([this, kind] {
            sim_thread_.store(sim::thread_number());
            tid_.store(this_thread_id());  // last: the constructor waits for it
            const int periods_per_cycle = static_cast<int>(1000000 / kPeriodUs);
            for (int period = 0; !stop_.load(); ++period) {
                times_.push_back(now_ns());
                if (kind != Baseline::Bare) {
                    API_ISP_Run();
                    ViState state{};
                    API_ISP_GetVIState(&state);
                    if (period % periods_per_cycle == 0) adaptive_cycle_calls();
                    if (period % (2 * periods_per_cycle) == 0) watcher_cycle_calls();
                }
                if (kind == Baseline::ModuleCallsFutex) {
                    const timespec timeout{0, static_cast<long>(kPeriodUs) * 1000};
                    syscall(SYS_futex, &futex_word_, FUTEX_WAIT_PRIVATE, 0, &timeout, nullptr, 0);
                } else {
                    usleep(kPeriodUs);
                }
            }
        });
        while (tid_.load() == 0) std::this_thread::yield();
    }
    ~BaselineLoop() { stop(); }
    BaselineLoop(const BaselineLoop &) = delete;
    BaselineLoop &operator=(const BaselineLoop &) = delete;

    long tid() const { return tid_.load(); }
    unsigned sim_thread() const { return sim_thread_.load(); }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    // Wake-up times from first_ns until before end_ns; call after stop().
    std::vector<std::int64_t> times_between(std::int64_t first_ns, std::int64_t end_ns) const {
        std::vector<std::int64_t> out;
        for (std::int64_t t : times_)
            if (t >= first_ns && t < end_ns) out.push_back(t);
        return out;
    }

private:
    std::atomic<bool> stop_{false};
    int futex_word_ = 0;  // never woken: each wait ends at its timeout
    std::atomic<long> tid_{0};
    std::atomic<unsigned> sim_thread_{0};
    std::vector<std::int64_t> times_;
    std::thread thread_;
};

// Platform calls in the journal made between two sequence-number marks by the given threads
// (all but `except` when `only` is 0).
std::size_t platform_calls(std::uint64_t from, std::uint64_t to, unsigned only, unsigned except) {
    std::size_t n = 0;
    for (const sim::Call &call : sim::journal()) {
        if (call.begin < from || call.begin >= to) continue;
        if (only != 0 ? call.thread == only : call.thread != except) ++n;
    }
    return n;
}

// The journal's current sequence number: the begin number of a call made now.
std::uint64_t sequence_mark() {
    benchmark::DoNotOptimize(QV_GET_IRCUT_VALUE());
    const std::vector<sim::Call> calls = sim::journal("QV_GET_IRCUT_VALUE");
    return calls.empty() ? 0 : calls.back().begin;
}

// ---- Step timestamps, recorded by the simulator after every ISP step ----

constexpr std::size_t kMaxSteps = 1 << 16;
std::int64_t g_step_times[kMaxSteps];
std::atomic<std::size_t> g_steps{0};
std::atomic<bool> g_record_steps{false};
std::atomic<unsigned> g_baseline_sim_thread{0};  // a baseline loop's steps are not the module's
std::atomic<std::int64_t> g_last_step_ns{0};

void record_step() {
    if (sim::thread_number() == g_baseline_sim_thread.load(std::memory_order_relaxed)) return;
    const std::int64_t now = now_ns();
    g_last_step_ns.store(now, std::memory_order_relaxed);
    if (!g_record_steps.load(std::memory_order_relaxed)) return;
    const std::size_t i = g_steps.fetch_add(1);
    if (i < kMaxSteps) g_step_times[i] = now;
}
const bool g_step_clock = (sim::set_step_hook(record_step), true);

std::vector<std::int64_t> recorded_steps() {
    const std::size_t n = std::min(g_steps.load(), kMaxSteps);
    return std::vector<std::int64_t>(g_step_times, g_step_times + n);
}

// ---- Allocations made by the module ----
// An allocation is the module's when, walking its stack outwards, a frame of libispctl.so comes
// before any frame of the simulator: the module's own calls and its C library calls count, the
// simulator's journaling of a call the module made does not.

struct TextRange {
    std::uintptr_t begin = 0, end = 0;
    bool contains(std::uintptr_t pc) const { return pc >= begin && pc < end; }
};
TextRange g_module_text, g_sim_text;
std::atomic<std::uint64_t> g_module_allocations{0};
std::atomic<bool> g_attributing{false};  // only while the heap is measured: a stack walk is slow

TextRange text_of(const void *symbol) {
    Dl_info info{};
    if (dladdr(symbol, &info) == 0) return {};
    struct Search {
        std::uintptr_t base;
        TextRange range;
    } search{reinterpret_cast<std::uintptr_t>(info.dli_fbase), {}};
    dl_iterate_phdr(
        [](dl_phdr_info *object, std::size_t, void *data) {
            auto &s = *static_cast<Search *>(data);
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr) &ph = object->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
                const std::uintptr_t begin = object->dlpi_addr + ph.p_vaddr;
                if (s.base < object->dlpi_addr || s.base > begin) continue;
                s.range = {begin, begin + ph.p_memsz};
                return 1;
            }
            return 0;
        },
        &search);
    return search.range;
}

void attribute_allocation(void *) {
    if (!g_attributing.load(std::memory_order_relaxed)) return;
    void *frames[48];
    const int depth = backtrace(frames, 48);
    for (int i = 1; i < depth; ++i) {
        const auto pc = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (g_sim_text.contains(pc)) return;
        if (g_module_text.contains(pc)) {
            g_module_allocations.fetch_add(1);
            return;
        }
    }
}

// ---- The benchmarks ----

// ---- The module's threads: period, wake-ups and CPU time ----

// Sim thread number of the first call of fn made by none of the given threads.
unsigned caller_of(const char *fn, std::initializer_list<unsigned> others) {
    for (const sim::Call &call : sim::journal(fn))
        if (std::find(others.begin(), others.end(), call.thread) == others.end())
            return call.thread;
    return 0;
}

// Calls of fn by one thread between two sequence-number marks.
std::size_t calls_by(const char *fn, unsigned thread, std::uint64_t from, std::uint64_t to) {
    std::size_t n = 0;
    for (const sim::Call &call : sim::journal(fn))
        if (call.thread == thread && call.begin >= from && call.begin < to) ++n;
    return n;
}

// The threads that started since `before`, oldest first (thread ids grow as threads are made).
std::vector<long> new_threads(const std::set<long> &before) {
    std::vector<long> ids;
    for (long tid : task_ids())
        if (before.count(tid) == 0) ids.push_back(tid);
    return ids;
}

std::vector<double> g_module_periods_ms, g_bare_periods_ms;  // for the period chart

// The CPU comparison. The module's threads, a loop making the module's platform calls, the same
// loop waiting as the module's threads do (a timed futex wait rather than usleep, so that the
// module's own code is told apart from what its interruptible wait costs in the kernel), a bare
// 20 ms loop and a second bare loop (the control: the same code as the first, so that their ratio
// shows what the method itself can tell apart) run side by side, each group on a CPU of its own:
// groups that share a CPU interfere through their phases (a thread waking just after another runs
// on warm caches), and the phases of independent 20 ms loops hardly drift in a minute, so sharing
// would bias a whole run one way. The CPUs differ and change over time, so a block of five windows
// gives each group each of five CPUs once (a Latin square), and a block's ratio is that of the
// groups' CPU time summed over its windows. Each window is as long as the longest period (the
// watcher's 2 s), so it holds whole cycles of every thread. The figure is the median over the
// blocks; its confidence interval is taken from the order statistics of the blocks' ratios.
constexpr double kCpuWindowS = 2.0;
// The module, the loop making its calls with usleep and with a futex wait, bare, control.
constexpr std::size_t kCpuGroups = 5;

int cpu_blocks() { return std::max(6, static_cast<int>(std::lround(1.6 * run_seconds()))); }

struct CpuBlocks {
    std::vector<double> module_ms, same_ms, futex_ms, bare_ms, control_ms;  // CPU ms/s, each block
    std::vector<double> thread_ms[3];                // each module thread's share of module_ms
    std::vector<double> to_same, to_futex, to_bare;  // the module's against each loop's
    std::vector<double> futex_to_same;               // the futex loop's against the usleep one
    std::vector<double> control;                     // the control loop's against the bare one
    bool shared_cpus = false;                        // fewer CPUs than groups: groups shared them
};

std::vector<int> usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

bool set_affinity(const std::vector<long> &tids, const cpu_set_t &set) {
    bool ok = true;
    for (long tid : tids)
        ok = sched_setaffinity(static_cast<pid_t>(tid), sizeof set, &set) == 0 && ok;
    return ok;
}

// The CPU time of each group's threads, summed over the group.
std::int64_t group_cpu_ns(const std::vector<long> &group) {
    std::int64_t ns = 0;
    for (long tid : group) ns += thread_cpu_ns(tid);
    return ns;
}

// The blocks described above. groups: the module's threads (run loop, adaptive worker, watcher),
// then one thread each for the loops making the same calls (usleep, futex), the bare loop and the
// control. False when the threads cannot be pinned.
bool measure_cpu_blocks(const std::vector<long> (&groups)[kCpuGroups], CpuBlocks &b) {
    const std::vector<int> cpus = usable_cpus();
    cpu_set_t everywhere;
    if (cpus.empty() || sched_getaffinity(0, sizeof everywhere, &everywhere) != 0) return false;
    b.shared_cpus = cpus.size() < kCpuGroups;
    bool ok = true;
    for (int block = 0; block < cpu_blocks() && ok; ++block) {
        // A CPU for each group in this block, a different set for the next where there are more.
        int cpu_of[kCpuGroups];
        for (std::size_t j = 0; j < kCpuGroups; ++j)
            cpu_of[j] = cpus[(static_cast<std::size_t>(block) * kCpuGroups + j) % cpus.size()];
        std::int64_t sum[kCpuGroups] = {}, thread_sum[3] = {}, wall = 0;
        for (std::size_t window = 0; window < kCpuGroups && ok; ++window) {
            for (std::size_t g = 0; g < kCpuGroups; ++g) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu_of[(g + window) % kCpuGroups], &one);
                ok = set_affinity(groups[g], one) && ok;
            }
            sleep_for_seconds(0.05);  // every thread has moved and run once on its new CPU
            std::int64_t before[kCpuGroups], each[3];
            for (std::size_t i = 0; i < 3; ++i) each[i] = thread_cpu_ns(groups[0][i]);
            for (std::size_t g = 0; g < kCpuGroups; ++g) before[g] = group_cpu_ns(groups[g]);
            const std::int64_t t0 = now_ns();
            sleep_for_seconds(kCpuWindowS);
            for (std::size_t g = 0; g < kCpuGroups; ++g)
                sum[g] += group_cpu_ns(groups[g]) - before[g];
            for (std::size_t i = 0; i < 3; ++i)
                thread_sum[i] += thread_cpu_ns(groups[0][i]) - each[i];
            wall += now_ns() - t0;
        }
        const double seconds = static_cast<double>(wall) / 1e9;
        for (std::size_t i = 0; i < 3; ++i)
            b.thread_ms[i].push_back(static_cast<double>(thread_sum[i]) / 1e6 / seconds);
        const auto ms = [&](std::size_t g) { return static_cast<double>(sum[g]) / 1e6 / seconds; };
        const auto ratio = [&](std::size_t g, std::size_t to) {
            return static_cast<double>(sum[g]) / static_cast<double>(sum[to]);
        };
        b.module_ms.push_back(ms(0));
        b.same_ms.push_back(ms(1));
        b.futex_ms.push_back(ms(2));
        b.bare_ms.push_back(ms(3));
        b.control_ms.push_back(ms(4));
        b.to_same.push_back(ratio(0, 1));
        b.to_futex.push_back(ratio(0, 2));
        b.to_bare.push_back(ratio(0, 3));
        b.futex_to_same.push_back(ratio(2, 1));
        b.control.push_back(ratio(4, 3));
    }
    std::vector<long> all;
    for (const std::vector<long> &group : groups) all.insert(all.end(), group.begin(), group.end());
    return set_affinity(all, everywhere) && ok;
}

// The ranks (1-based, from below) of the order statistics that bound a 95 % confidence interval
// of the median of n samples: the widest k with P(Binomial(n, 1/2) < k) <= 2.5 %.
std::pair<std::size_t, std::size_t> median_interval_ranks(std::size_t n) {
    double below = 0, term = std::pow(0.5, static_cast<double>(n));  // P(X = 0)
    std::size_t k = 0;
    while (k < n / 2 && below + term <= 0.025) {
        below += term;
        term *= static_cast<double>(n - k) / static_cast<double>(k + 1);
        ++k;
    }
    return {std::max<std::size_t>(k, 1), n + 1 - std::max<std::size_t>(k, 1)};
}

// "median (95 % interval lo to hi; quartiles q1 to q3)" of the blocks' ratios.
std::string median_and_interval(const std::vector<double> &ratios) {
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return "-";
    const auto [lo, hi] = median_interval_ranks(sorted.size());
    return fmt("%.3f", percentile(ratios, 0.5)) + fmt(" (95 %% interval %.3f", sorted[lo - 1]) +
           fmt(" to %.3f", sorted[hi - 1]) + fmt("; quartiles %.3f", percentile(ratios, 0.25)) +
           fmt(" to %.3f)", percentile(ratios, 0.75));
}

// One of the module's threads in BM_ModuleThreads: what it is, the call that marks its cycle,
// and what the journaled window measured of it.
struct ModuleThread {
    const char *name, *cycle_call;
    double period_s;
    long tid;
    unsigned sim_thread = 0;
    std::int64_t wakeups = 0, cpu_ns = 0;
};

// The journaled window of BM_ModuleThreads: its bounds in the journal and in time, and the
// platform calls the module and the loop making its calls made in it.
struct JournaledWindow {
    std::uint64_t from = 0, to = 0;
    std::int64_t start = 0, end = 0;
    double elapsed = 0;
    std::size_t module_calls = 0, same_calls = 0;
};

// Init and Start, each module thread found as the one it made; an error, or null.
const char *start_module_threads(ModuleThread (&threads)[3]) {
    g_steps.store(0);
    std::set<long> before = task_ids();
    if (!bring_up()) return "bring-up failed";
    const std::vector<long> init_threads = new_threads(before);
    before = task_ids();
    {
        QuietStdout quiet;
        QV_ISP_Start();
    }
    const std::vector<long> start_threads = new_threads(before);
    if (init_threads.size() != 2 || start_threads.size() != 1)
        return "expected two threads from Init and one from Start";
    threads[0] = {"run loop", "API_ISP_Run", kPeriodUs / 1e6, init_threads[0]};
    threads[1] = {"adaptive worker", "QV_GET_ChangeResolutionFlag", 1.0, init_threads[1]};
    threads[2] = {"settings watcher", "API_ISP_GetAeInfo", 2.0, start_threads[0]};
    return nullptr;
}

// The journaled window: the run loop's steps timed, each module thread's wake-ups and CPU time,
// and the platform calls made.
JournaledWindow journaled_window(ModuleThread (&threads)[3], const BaselineLoop &same,
                                 double seconds) {
    const unsigned main_thread = sim::thread_number();
    threads[0].sim_thread = caller_of("API_ISP_Run", {same.sim_thread()});
    threads[1].sim_thread = caller_of("QV_GET_ChangeResolutionFlag", {same.sim_thread()});
    threads[2].sim_thread =
        caller_of("API_ISP_GetAeInfo", {same.sim_thread(), threads[1].sim_thread});

    JournaledWindow w;
    g_record_steps.store(true);
    w.from = sequence_mark();
    w.start = now_ns();
    for (ModuleThread &t : threads) {
        t.wakeups = -thread_wakeups(t.tid);
        t.cpu_ns = -thread_cpu_ns(t.tid);
    }
    sleep_for_seconds(seconds);
    for (ModuleThread &t : threads) {
        t.wakeups += thread_wakeups(t.tid);
        t.cpu_ns += thread_cpu_ns(t.tid);
    }
    w.end = now_ns();
    w.elapsed = static_cast<double>(w.end - w.start) / 1e9;
    w.to = sequence_mark();
    g_record_steps.store(false);
    w.module_calls = platform_calls(w.from, w.to, 0, main_thread) -
                     platform_calls(w.from, w.to, same.sim_thread(), 0);
    w.same_calls = platform_calls(w.from, w.to, same.sim_thread(), 0);
    return w;
}

// The CPU blocks, without the step timestamps (the module's steps alone would take them) and with
// the journal off: the calls still do their simulated work, are counted and take their faults,
// but both sides are spared recording them. The futex loop starts only now: the steps it makes
// are not to be taken for the module's. False when the threads cannot be pinned.
bool unjournaled_cpu_blocks(const ModuleThread (&threads)[3], const BaselineLoop &same,
                            const BaselineLoop &bare, const BaselineLoop &control, CpuBlocks &w) {
    sim::set_step_hook(nullptr);
    sim::set_journal(false);
    BaselineLoop same_futex(Baseline::ModuleCallsFutex);
    const std::vector<long> groups[kCpuGroups] = {{threads[0].tid, threads[1].tid, threads[2].tid},
                                                  {same.tid()},
                                                  {same_futex.tid()},
                                                  {bare.tid()},
                                                  {control.tid()}};
    const bool pinned = measure_cpu_blocks(groups, w);
    sim::set_journal(true);
    sim::set_step_hook(record_step);
    return pinned;
}

// The run-loop period against the bare loop's, from the journaled window.
void report_periods(benchmark::State &state, const BaselineLoop &bare, const JournaledWindow &win) {
    std::vector<std::int64_t> steps;
    for (std::int64_t t : recorded_steps())
        if (t >= win.start) steps.push_back(t);
    g_module_periods_ms = periods_ms(steps);
    g_bare_periods_ms = periods_ms(bare.times_between(win.start, win.end));
    const std::vector<double> &mp = g_module_periods_ms, &bp = g_bare_periods_ms;
    const double m_mean = mean(mp), b_mean = mean(bp);
    const double m_p99 = percentile(mp, 0.99), b_p99 = percentile(bp, 0.99);
    state.counters["period_mean_ratio"] = m_mean / b_mean;
    state.counters["period_p99_ratio"] = m_p99 / b_p99;

    g_summary.push_back({"run-loop period, mean (" + std::to_string(mp.size()) + " periods)",
                         fmt("%.3f ms", m_mean), fmt("%.3f ms bare 20 ms loop", b_mean),
                         fmt("%.4f", m_mean / b_mean), "<= 1.01"});
    g_summary.push_back({"run-loop period, p99", fmt("%.3f ms", m_p99),
                         fmt("%.3f ms bare 20 ms loop", b_p99), fmt("%.4f", m_p99 / b_p99),
                         "<= 1.05"});
}

// Each module thread's wake-ups against the cycles it ran, from the journaled window.
void report_wakeups(benchmark::State &state, const ModuleThread (&threads)[3],
                    const JournaledWindow &win) {
    for (const ModuleThread &t : threads) {
        const std::size_t cycles = calls_by(t.cycle_call, t.sim_thread, win.from, win.to);
        const double woke = static_cast<double>(t.wakeups) / win.elapsed;
        const double rate = static_cast<double>(cycles) / win.elapsed;
        state.counters[std::string(t.name) + " wakeups_per_s"] = woke;
        state.counters[std::string(t.name) + " cpu_ms_per_s"] =
            static_cast<double>(t.cpu_ns) / 1e6 / win.elapsed;
        g_summary.push_back(
            {std::string("wake-ups per second, ") + t.name,
             fmt("%.2f /s", woke) + fmt(" (CPU %.3f ms/s, journaled)",
                                        static_cast<double>(t.cpu_ns) / 1e6 / win.elapsed),
             fmt("%.2f cycles/s", rate) + fmt(" (period %g s)", t.period_s),
             fmt("%.3f", woke / rate), "<= 1.05"});
    }
}

// The module's CPU time against each loop's, and the control's against the bare loop's, from the
// CPU blocks.
void report_cpu(benchmark::State &state, const CpuBlocks &w, const JournaledWindow &win) {
    const std::string blocks = std::to_string(w.to_same.size()) +
                               fmt(" blocks of five %.0f s windows", kCpuWindowS) +
                               (w.shared_cpus ? " (fewer than five CPUs: groups shared them)" : "");
    const double wm = percentile(w.module_ms, 0.5), ws = percentile(w.same_ms, 0.5),
                 wb = percentile(w.bare_ms, 0.5);
    state.counters["cpu_ms_per_s"] = wm;
    state.counters["same_calls_cpu_ms_per_s"] = ws;
    state.counters["bare_cpu_ms_per_s"] = wb;
    state.counters["cpu_to_same_calls"] = percentile(w.to_same, 0.5);
    state.counters["cpu_to_same_calls_futex"] = percentile(w.to_futex, 0.5);
    state.counters["cpu_to_bare"] = percentile(w.to_bare, 0.5);
    state.counters["control_to_bare"] = percentile(w.control, 0.5);
    g_summary.push_back(
        {"CPU time per second, module threads (run loop, adaptive worker, watcher), "
         "median of " +
             blocks,
         fmt("%.3f ms/s", wm) + fmt(" (run loop %.3f", percentile(w.thread_ms[0], 0.5)) +
             fmt(", adaptive worker %.3f", percentile(w.thread_ms[1], 0.5)) +
             fmt(", watcher %.3f)", percentile(w.thread_ms[2], 0.5)) +
             fmt("; %.1f platform calls/s", static_cast<double>(win.module_calls) / win.elapsed),
         fmt("%.3f ms/s loop making the module's platform calls", ws) +
             fmt(" (%.1f calls/s)", static_cast<double>(win.same_calls) / win.elapsed),
         median_and_interval(w.to_same), "<= 1.05"});
    g_summary.push_back({"CPU time per second, module threads, median of " + blocks,
                         fmt("%.3f ms/s", wm),
                         fmt("%.3f ms/s the same loop waiting on a futex as the module does",
                             percentile(w.futex_ms, 0.5)),
                         median_and_interval(w.to_futex), "- (the module's code beside its wait)"});
    g_summary.push_back(
        {"CPU time per second, the loop making the calls waiting on a futex, median of " + blocks,
         fmt("%.3f ms/s", percentile(w.futex_ms, 0.5)),
         fmt("%.3f ms/s the same loop sleeping in usleep", ws),
         median_and_interval(w.futex_to_same), "- (what the interruptible wait costs)"});
    g_summary.push_back({"CPU time per second, module threads, median of " + blocks,
                         fmt("%.3f ms/s", wm), fmt("%.3f ms/s bare 20 ms loop", wb),
                         median_and_interval(w.to_bare), "<= 1.2"});
    g_summary.push_back(
        {"CPU time per second, control: a second bare 20 ms loop, median of " + blocks,
         fmt("%.3f ms/s", percentile(w.control_ms, 0.5)), fmt("%.3f ms/s bare 20 ms loop", wb),
         median_and_interval(w.control), "- (1 within the method's resolution)"});
}

// The module with all three of its threads (Init and Start) beside a bare 20 ms loop and a loop
// making the module's platform calls, after the watcher's first delay. One journaled window gives
// the run-loop period against the bare loop's and the wake-ups of each module thread against the
// cycles it ran (told apart by the journal); then the CPU blocks, with the journal off, compare
// the module's CPU time with both loops' and the control's with the bare loop's.
void BM_ModuleThreads(benchmark::State &state) {
    const double seconds = run_seconds();
    for (auto _ : state) {
        ModuleThread threads[3] = {};
        if (const char *error = start_module_threads(threads)) {
            state.SkipWithError(error);
            return;
        }
        BaselineLoop bare(Baseline::Bare);
        BaselineLoop same(Baseline::ModuleCalls);
        BaselineLoop control(Baseline::Bare);
        g_baseline_sim_thread.store(same.sim_thread());
        sleep_for_seconds(10.5);  // past the watcher's first delay and its first sample
        const JournaledWindow win = journaled_window(threads, same, seconds);

        CpuBlocks w;
        const bool pinned = unjournaled_cpu_blocks(threads, same, bare, control, w);
        if (!pinned) {
            g_baseline_sim_thread.store(0);
            shut_down();
            state.SkipWithError("cannot pin the threads to a CPU");
            return;
        }
        bare.stop();
        same.stop();
        control.stop();
        g_baseline_sim_thread.store(0);
        shut_down();

        report_periods(state, bare, win);
        report_wakeups(state, threads, win);
        report_cpu(state, w, win);
    }
}
BENCHMARK(BM_ModuleThreads)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- Exit latency wherever the workers are in their waits ----

// Sleeps until the given steady-clock time in nanoseconds.
void sleep_until_ns(std::int64_t t) {
    const std::int64_t left = t - now_ns();
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

// How long QV_ISP_Exit takes with one worker placed at a point of its wait (the fraction of its
// period since it began the wait): the run loop after a step, the adaptive worker after a cycle,
// the settings watcher in its first delay after Start. The other threads are wherever they are.
void BM_ExitLatency(benchmark::State &state) {
    struct Point {
        const char *worker;
        double fraction;
        int repeats;
    };
    const Point points[] = {
        {"run loop", 0.02, 10},         {"run loop", 0.5, 10},
        {"run loop", 0.98, 10},         {"adaptive worker", 0.02, 3},
        {"adaptive worker", 0.5, 3},    {"adaptive worker", 0.98, 3},
        {"settings watcher", 0.005, 1}, {"settings watcher", 0.5, 1},
        {"settings watcher", 0.995, 1},
    };
    for (auto _ : state) {
        std::vector<double> all_ms;
        for (const Point &point : points) {
            std::vector<double> ms;
            for (int r = 0; r < point.repeats; ++r) {
                if (!bring_up()) {
                    state.SkipWithError("bring-up failed");
                    return;
                }
                const std::string worker = point.worker;
                if (worker == "run loop") {
                    const std::int64_t seen = g_last_step_ns.load();
                    while (g_last_step_ns.load() == seen) std::this_thread::yield();
                    sleep_until_ns(g_last_step_ns.load() +
                                   static_cast<std::int64_t>(point.fraction * kPeriodUs * 1e3));
                } else if (worker == "adaptive worker") {
                    const std::size_t seen = sim::call_count("QV_GET_ChangeResolutionFlag");
                    while (sim::call_count("QV_GET_ChangeResolutionFlag") == seen)
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                    sleep_until_ns(now_ns() + static_cast<std::int64_t>(point.fraction * 1e9));
                } else {
                    {
                        QuietStdout quiet;
                        QV_ISP_Start();
                    }
                    sleep_until_ns(now_ns() + static_cast<std::int64_t>(point.fraction * 10e9));
                }
                const std::int64_t t0 = now_ns();
                QV_ISP_Exit();
                ms.push_back(static_cast<double>(now_ns() - t0) / 1e6);
                g_up = false;
            }
            all_ms.insert(all_ms.end(), ms.begin(), ms.end());
            g_latencies.push_back(
                {std::string("Exit with the ") + point.worker +
                     fmt(" at %.1f%% of its wait, p50 / max", point.fraction * 100),
                 fmt("%.3f ms", percentile(ms, 0.5)) + fmt(" / %.3f ms", percentile(ms, 1.0)),
                 fmt("%.0f ms = one run-loop period + 5 ms", kPeriodUs / 1e3 + 5),
                 fmt("%.3f", percentile(ms, 1.0) / (kPeriodUs / 1e3 + 5)), "<= 1"});
        }
        const double bound = kPeriodUs / 1e3 + 5;
        state.counters["exit_p50_ms"] = percentile(all_ms, 0.5);
        state.counters["exit_max_ms"] = percentile(all_ms, 1.0);
        g_summary.push_back(
            {"Exit, p50 / max (" + std::to_string(all_ms.size()) +
                 " Exits, each worker at the start, middle and end of its wait)",
             fmt("%.3f ms", percentile(all_ms, 0.5)) + fmt(" / %.3f ms", percentile(all_ms, 1.0)),
             fmt("%.0f ms = one run-loop period + 5 ms", bound),
             fmt("%.3f", percentile(all_ms, 1.0) / bound), "<= 1 (max)"});
    }
}
BENCHMARK(BM_ExitLatency)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// How long a register read waits while the run loop takes 2 ms per ISP step.
void BM_RegisterReadWaitDuringSteps(benchmark::State &state) {
    constexpr unsigned kStepUs = 2000;
    const double seconds = run_seconds() / 2;
    for (auto _ : state) {
        // The real length of one simulated step: the same 2 ms sleep the simulator takes.
        std::vector<double> step_ms;
        for (int i = 0; i < 100; ++i) {
            const std::int64_t t0 = now_ns();
            sim::sleep_unscaled_us(kStepUs);
            step_ms.push_back(static_cast<double>(now_ns() - t0) / 1e6);
        }
        if (!bring_up(kStepUs)) {
            state.SkipWithError("bring-up failed");
            return;
        }
        ispctl::operations::RandomArgs spacing(42);
        std::vector<double> waits_ms;
        const std::int64_t end = now_ns() + static_cast<std::int64_t>(seconds * 1e9);
        while (now_ns() < end) {
            std::this_thread::sleep_for(std::chrono::microseconds(spacing.next() % 3000));
            const std::int64_t t0 = now_ns();
            benchmark::DoNotOptimize(QV_Read_Sensor_Register_Func(0x4c));
            waits_ms.push_back(static_cast<double>(now_ns() - t0) / 1e6);
        }
        shut_down();
        const double bound = percentile(step_ms, 0.99) + 0.5;
        const double p99 = percentile(waits_ms, 0.99);
        state.counters["wait_p50_ms"] = percentile(waits_ms, 0.5);
        state.counters["wait_p99_ms"] = p99;
        state.counters["wait_max_ms"] = percentile(waits_ms, 1.0);
        state.counters["bound_ms"] = bound;
        state.counters["p99_to_bound"] = p99 / bound;
        g_summary.push_back(
            {"register read wait, p99, 2 ms steps (" + std::to_string(waits_ms.size()) + " reads)",
             fmt("%.3f ms", p99), fmt("%.3f ms = one step (p99) + 0.5 ms", bound),
             fmt("%.3f", p99 / bound), "<= 1"});
    }
}
BENCHMARK(BM_RegisterReadWaitDuringSteps)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Heap allocations the module makes while it runs and every operation of the table is called.
void BM_HeapAllocationsWhileRunning(benchmark::State &state) {
    const double seconds = run_seconds();
    for (auto _ : state) {
        g_module_allocations.store(0);
        g_attributing.store(true);
        if (!bring_up()) {
            state.SkipWithError("bring-up failed");
            return;
        }
        const std::uint64_t at_bring_up = g_module_allocations.exchange(0);
        const std::uint64_t all_before = ispctl::support::heap_in_use().allocations;
        const std::span<const Operation> ops = ispctl::operations::operations();
        ispctl::operations::RandomArgs args(7);
        std::uint64_t calls = 0;
        const std::int64_t end = now_ns() + static_cast<std::int64_t>(seconds * 1e9);
        {
            QuietStdout quiet;  // the setters' messages
            while (now_ns() < end) {
                ops[calls % ops.size()].call(args);
                ++calls;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        const std::uint64_t running = g_module_allocations.load();
        const std::uint64_t all = ispctl::support::heap_in_use().allocations - all_before;
        g_attributing.store(false);
        shut_down();
        state.counters["module_allocations"] = static_cast<double>(running);
        state.counters["at_bring_up"] = static_cast<double>(at_bring_up);
        state.counters["process_allocations"] = static_cast<double>(all);
        state.counters["operation_calls"] = static_cast<double>(calls);
        g_summary.push_back(
            {"heap allocations by the module while running " + fmt("%.0f s", seconds) + ", " +
                 std::to_string(calls) + " operation calls",
             std::to_string(running),
             std::to_string(at_bring_up) + " at bring-up (parameter buffer, file); " +
                 std::to_string(all) + " by the whole process (simulator journal)",
             std::to_string(running), "0"});
    }
}
BENCHMARK(BM_HeapAllocationsWhileRunning)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The latency of one simulator call: the unit the operations' latencies are given in.
double g_platform_call_p50_us = NAN;

void BM_PlatformCall(benchmark::State &state) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const std::int64_t t0 = now_ns();
        benchmark::DoNotOptimize(Sensor_Read(0x4c));
        us.push_back(static_cast<double>(now_ns() - t0) / 1e3);
    }
    g_platform_call_p50_us = percentile(us, 0.5);
    state.counters["p50_us"] = g_platform_call_p50_us;
    state.counters["p99_us"] = percentile(us, 0.99);
}

// The latency of each operation of the table with the run loop up.
void BM_OperationLatency(benchmark::State &state, const Operation *op) {
    if (!g_up && !bring_up()) {
        state.SkipWithError("bring-up failed");
        return;
    }
    ispctl::operations::RandomArgs args(11);
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(state.max_iterations));
    {
        // Standard output goes to /dev/null: the setters' messages are part of the latency, a
        // terminal's speed is not.
        QuietStdout quiet;
        for (auto _ : state) {
            const std::int64_t t0 = now_ns();
            benchmark::DoNotOptimize(op->call(args));
            us.push_back(static_cast<double>(now_ns() - t0) / 1e3);
        }
    }
    const double p50 = percentile(us, 0.5), p99 = percentile(us, 0.99);
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    state.counters["p50_in_platform_calls"] = p50 / g_platform_call_p50_us;
    g_latencies.push_back({std::string("latency of ") + op->name + ", p50 / p99",
                           fmt("%.2f us", p50) + fmt(" / %.2f us", p99),
                           fmt("%.2f us one simulator call (p50)", g_platform_call_p50_us),
                           fmt("%.2f simulator calls", p50 / g_platform_call_p50_us), "-"});
}

void register_latency_benchmarks() {
    constexpr int kCalls = 5000;
    benchmark::RegisterBenchmark("BM_PlatformCall", BM_PlatformCall)->Iterations(kCalls);
    for (const Operation &op : ispctl::operations::operations())
        benchmark::RegisterBenchmark((std::string("BM_Latency/") + op.name).c_str(),
                                     BM_OperationLatency, &op)
            ->Iterations(kCalls);
}

// ---- The period chart ----

// The period chart's bins and scales: the share of periods in each 10 us bin from lo to hi (the
// 95th percentile of both), for the run loop and the bare loop, and the share axis's top.
struct PeriodChart {
    static constexpr double kBin = 0.01;  // ms
    static constexpr double kW = 760, kH = 380, kLeft = 60, kRight = 20, kTop = 80, kBottom = 50;
    static constexpr double pw = kW - kLeft - kRight, ph = kH - kTop - kBottom;
    double lo = 0, hi = 0;
    int bins = 1;
    std::vector<double> hm, hb;  // the run loop's shares, the bare loop's
    double top = 1;

    double x(double ms) const { return kLeft + (ms - lo) / (hi - lo) * pw; }
    double y(double pct) const { return kTop + ph - pct / top * ph; }
    // The share of periods at hi or longer, in per cent.
    double above(const std::vector<double> &ms) const {
        double n = 0;
        for (double v : ms) n += v >= hi;
        return 100.0 * n / static_cast<double>(ms.size());
    }
};

PeriodChart bin_periods(const std::vector<double> &module_ms, const std::vector<double> &bare_ms) {
    PeriodChart c;
    std::vector<double> both = module_ms;
    both.insert(both.end(), bare_ms.begin(), bare_ms.end());
    constexpr double kBin = PeriodChart::kBin;
    c.lo = std::floor(percentile(both, 0.002) / kBin) * kBin;
    c.hi = std::max(c.lo + 10 * kBin, std::ceil(percentile(both, 0.95) / kBin + 2) * kBin);
    c.bins = std::max(1, static_cast<int>(std::lround((c.hi - c.lo) / kBin)));
    const auto histogram = [&](const std::vector<double> &ms) {
        std::vector<double> share(static_cast<std::size_t>(c.bins), 0.0);
        for (double v : ms) {
            const int b = static_cast<int>(std::floor((v - c.lo) / kBin));
            if (b >= 0 && b < c.bins)
                share[static_cast<std::size_t>(b)] += 100.0 / static_cast<double>(ms.size());
        }
        return share;
    };
    c.hm = histogram(module_ms);
    c.hb = histogram(bare_ms);
    for (double v : c.hm) c.top = std::max(c.top, v);
    for (double v : c.hb) c.top = std::max(c.top, v);
    c.top = std::ceil(c.top / 5) * 5;
    return c;
}

// The chart's axes, grid and labels.
void write_period_axes(std::FILE *out, const PeriodChart &c) {
    constexpr double kLeft = PeriodChart::kLeft, kTop = PeriodChart::kTop, kH = PeriodChart::kH;
    constexpr double pw = PeriodChart::pw, ph = PeriodChart::ph;
    for (int i = 0; i <= 5; ++i) {
        const double pct = c.top * i / 5;
        std::fprintf(out,
                     "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>"
                     "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.0f%%</text>\n",
                     kLeft, c.y(pct), kLeft + pw, c.y(pct), kLeft - 6, c.y(pct) + 4, pct);
    }
    double tick = 0.01;
    for (double t : {0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0})
        if ((c.hi - c.lo) / tick > 8) tick = t;
    for (double t = std::ceil(c.lo / tick) * tick; t <= c.hi + 1e-9; t += tick)
        std::fprintf(out,
                     "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#999\"/>"
                     "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%.2f</text>\n",
                     c.x(t), kTop + ph, c.x(t), kTop + ph + 5, c.x(t), kTop + ph + 18, t);
    std::fprintf(
        out,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n"
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">period, ms (bins of 10 us)</text>\n"
        "<text x=\"14\" y=\"%.1f\" transform=\"rotate(-90 14 %.1f)\" "
        "text-anchor=\"middle\">share of periods</text>\n",
        kLeft, kTop + ph, kLeft + pw, kTop + ph, kLeft + pw / 2, kH - 12, kTop + ph / 2,
        kTop + ph / 2);
}

// Writes an SVG of the distribution of the run loop's periods against the bare loop's: the share
// of periods in each 10 us bin up to the 95th percentile of both, one step line each, with the
// means, p99 and the share of longer periods in the legend.
bool write_period_chart(const char *path, const std::vector<double> &module_ms,
                        const std::vector<double> &bare_ms) {
    if (module_ms.empty() || bare_ms.empty()) return false;
    const PeriodChart c = bin_periods(module_ms, bare_ms);
    constexpr double kLeft = PeriodChart::kLeft;
    std::FILE *out = std::fopen(path, "w");
    if (out == nullptr) return false;
    std::fprintf(out,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                 "font-family=\"sans-serif\" font-size=\"12\">\n"
                 "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
                 "<text x=\"%.0f\" y=\"20\" font-size=\"14\">Run-loop period against a bare 20 ms "
                 "sleep loop, same run (%zu and %zu periods)</text>\n",
                 PeriodChart::kW, PeriodChart::kH, kLeft, module_ms.size(), bare_ms.size());
    write_period_axes(out, c);
    const auto steps = [&](const std::vector<double> &share, const char *colour, double width) {
        std::fprintf(out, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"%.1f\" points=\"",
                     colour, width);
        std::fprintf(out, "%.1f,%.1f", c.x(c.lo), c.y(0));
        for (int b = 0; b < c.bins; ++b) {
            const double v = share[static_cast<std::size_t>(b)];
            std::fprintf(out, " %.1f,%.1f %.1f,%.1f", c.x(c.lo + b * PeriodChart::kBin), c.y(v),
                         c.x(c.lo + (b + 1) * PeriodChart::kBin), c.y(v));
        }
        std::fprintf(out, " %.1f,%.1f\"/>\n", c.x(c.hi), c.y(0));
    };
    steps(c.hb, "#888888", 2.5);
    steps(c.hm, "#1f5fbf", 1.5);
    const auto legend = [&](int row, const char *colour, const char *name,
                            const std::vector<double> &ms) {
        const double ly = 40 + row * 18;
        std::fprintf(
            out,
            "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"3\"/>"
            "<text x=\"%.1f\" y=\"%.1f\">%s: mean %.3f ms, p99 %.3f ms, %.1f%% at "
            "%.2f ms or more</text>\n",
            kLeft, ly, kLeft + 24, ly, colour, kLeft + 30, ly + 4, name, mean(ms),
            percentile(ms, 0.99), c.above(ms), c.hi);
    };
    legend(0, "#1f5fbf", "run loop (isp_proc)", module_ms);
    legend(1, "#888888", "bare 20 ms loop", bare_ms);
    std::fprintf(out, "</svg>\n");
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    g_module_text = text_of(reinterpret_cast<const void *>(&QV_ISP_Init));
    g_sim_text = text_of(reinterpret_cast<const void *>(&sim::reset));
    if (g_module_text.begin == 0 || g_sim_text.begin == 0) {
        std::fprintf(stderr, "cannot locate the text of libispctl.so and libispsim.so\n");
        return 1;
    }
    void *prime[4];
    backtrace(prime, 4);  // loads the unwinder before the first attributed allocation
    ispctl::support::set_allocation_observer(attribute_allocation);

    register_latency_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    shut_down();
    benchmark::Shutdown();
    print_summary();
    // ISPCTL_BENCH_PERIOD_SVG names the file for the chart of the run-loop periods.
    if (const char *svg = std::getenv("ISPCTL_BENCH_PERIOD_SVG"))
        if (!write_period_chart(svg, g_module_periods_ms, g_bare_periods_ms))
            std::fprintf(stderr, "cannot write %s\n", svg);
    return 0;
}
