// Benchmarks of libispctl.so on the simulated platform. Each reports a ratio against a baseline
// measured in the same run, or a count; the summary table at the end is what the README shows.
// ISPCTL_BENCH_SECONDS sets the length of the timed runs (default 10 s).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ispctl/ispctl.h"
#include "platform/host_services.h"
#include "platform/isp_sdk.h"
#include "platform/sensor_driver.h"
#include "sim/sim.h"
#include "tests/stress/heap_probe.h"
#include "tests/stress/operation_table.h"

namespace {

using Clock = std::chrono::steady_clock;
using ispctl::proof::Operation;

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
std::vector<Row> g_summary;

std::string fmt(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void print_summary() {
    std::printf("\n## Summary\n\n");
    std::printf("| measure | module | baseline (same run) | ratio or count | goal |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Row &row : g_summary)
        std::printf("| %s | %s | %s | %s | %s |\n", row.measure.c_str(), row.module.c_str(),
                    row.baseline.c_str(), row.result.c_str(), row.goal.c_str());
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

long this_tid() { return syscall(SYS_gettid); }

std::set<long> task_ids() {
    std::set<long> ids;
    for (const auto &name : [] {
             std::vector<std::string> names;
             if (auto *dir = opendir("/proc/self/task")) {
                 while (const dirent *entry = readdir(dir))
                     if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
                 closedir(dir);
             }
             return names;
         }())
        ids.insert(std::atol(name.c_str()));
    return ids;
}

// CPU time a thread of this process has used, in nanoseconds (the scheduler's own account).
std::int64_t thread_cpu_ns(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    std::int64_t ns = 0;
    stat >> ns;
    return ns;
}

// What a baseline loop does besides sleeping 20 ms a period.
enum class Baseline {
    Bare,          // nothing
    RunLoopCalls,  // the two SDK calls any run loop must make each period
    ModuleCalls,   // those, and once a second the platform calls of the adaptive worker's cycle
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
        for (unsigned short reg = 0x4a; reg <= 0x4f; ++reg) benchmark::DoNotOptimize(Sensor_Read(reg));
    }
    benchmark::DoNotOptimize(QV_LOCAL_GetDayNightStatus());
    benchmark::DoNotOptimize(QV_LOCAL_GetDayNightStatus());
    benchmark::DoNotOptimize(QV_GET_LoadISPHexFileType());
}

// A baseline loop with the run loop's 20 ms sleep; it records when it woke.
class BaselineLoop {
public:
    explicit BaselineLoop(Baseline kind) {
        times_.reserve(1 << 16);
        thread_ = std::thread([this, kind] {
            tid_.store(this_tid());
            sim_thread_.store(sim::thread_number());
            const int periods_per_cycle = static_cast<int>(1000000 / kPeriodUs);
            for (int period = 0; !stop_.load(); ++period) {
                times_.push_back(now_ns());
                if (kind != Baseline::Bare) {
                    API_ISP_Run();
                    ViState state{};
                    API_ISP_GetVIState(&state);
                }
                if (kind == Baseline::ModuleCalls && period % periods_per_cycle == 0)
                    adaptive_cycle_calls();
                usleep(kPeriodUs);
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
    // Wake-up times from first_ns on; call after stop().
    std::vector<std::int64_t> times_from(std::int64_t first_ns) const {
        std::vector<std::int64_t> out;
        for (std::int64_t t : times_)
            if (t >= first_ns) out.push_back(t);
        return out;
    }

private:
    std::atomic<bool> stop_{false};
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

void record_step() {
    if (!g_record_steps.load(std::memory_order_relaxed)) return;
    const std::size_t i = g_steps.fetch_add(1);
    if (i < kMaxSteps) g_step_times[i] = now_ns();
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

// The run-loop period against a bare 20 ms sleep loop, and the CPU time of the module's threads
// against the bare loop's and against a loop making the same two SDK calls per period.
void BM_RunLoopPeriodAndCpu(benchmark::State &state) {
    const double seconds = run_seconds();
    for (auto _ : state) {
        BaselineLoop bare(Baseline::Bare);
        const std::set<long> before = task_ids();
        g_steps.store(0);
        g_record_steps.store(true);
        if (!bring_up()) {
            state.SkipWithError("bring-up failed");
            return;
        }
        std::vector<long> module_threads;
        for (long tid : task_ids())
            if (before.count(tid) == 0) module_threads.push_back(tid);
        sleep_for_seconds(0.5);  // past the first steps and the adaptive worker's first cycle
        const unsigned main_thread = sim::thread_number();
        const std::uint64_t module_from = sequence_mark();
        const std::int64_t start = now_ns();
        std::int64_t module_cpu = 0;
        for (long tid : module_threads) module_cpu -= thread_cpu_ns(tid);
        std::int64_t bare_cpu = -thread_cpu_ns(bare.tid());
        sleep_for_seconds(seconds);
        for (long tid : module_threads) module_cpu += thread_cpu_ns(tid);
        bare_cpu += thread_cpu_ns(bare.tid());
        const double elapsed = static_cast<double>(now_ns() - start) / 1e9;
        const std::uint64_t module_to = sequence_mark();
        // The module's threads' platform calls (the bare loop makes none).
        const double module_calls =
            static_cast<double>(platform_calls(module_from, module_to, 0, main_thread)) / elapsed;
        g_record_steps.store(false);
        shut_down();
        bare.stop();

        std::vector<std::int64_t> steps;
        for (std::int64_t t : recorded_steps())
            if (t >= start) steps.push_back(t);
        const std::vector<double> module_periods = periods_ms(steps);
        const std::vector<double> bare_periods = periods_ms(bare.times_from(start));

        // Loops making the platform calls a run loop needs at least, and the module's own set.
        struct Measured {
            double cpu_ms_per_s, calls_per_s;
        };
        const auto measure = [&](Baseline kind) {
            BaselineLoop loop(kind);
            sleep_for_seconds(0.5);
            const std::uint64_t from = sequence_mark();
            std::int64_t cpu = -thread_cpu_ns(loop.tid());
            const std::int64_t t0 = now_ns();
            sleep_for_seconds(seconds);
            cpu += thread_cpu_ns(loop.tid());
            const double took = static_cast<double>(now_ns() - t0) / 1e9;
            const std::uint64_t to = sequence_mark();
            loop.stop();
            return Measured{static_cast<double>(cpu) / 1e6 / took,
                            static_cast<double>(platform_calls(from, to, loop.sim_thread(), 0)) / took};
        };
        const Measured platform = measure(Baseline::RunLoopCalls);
        const Measured same = measure(Baseline::ModuleCalls);

        const double m_mean = mean(module_periods), b_mean = mean(bare_periods);
        const double m_p99 = percentile(module_periods, 0.99), b_p99 = percentile(bare_periods, 0.99);
        const double m_cpu = static_cast<double>(module_cpu) / 1e6 / elapsed;  // ms per s
        const double b_cpu = static_cast<double>(bare_cpu) / 1e6 / elapsed;
        state.counters["period_mean_ms"] = m_mean;
        state.counters["bare_mean_ms"] = b_mean;
        state.counters["mean_ratio"] = m_mean / b_mean;
        state.counters["period_p99_ms"] = m_p99;
        state.counters["bare_p99_ms"] = b_p99;
        state.counters["p99_ratio"] = m_p99 / b_p99;
        state.counters["cpu_ms_per_s"] = m_cpu;
        state.counters["bare_cpu_ms_per_s"] = b_cpu;
        state.counters["platform_cpu_ms_per_s"] = platform.cpu_ms_per_s;
        state.counters["same_calls_cpu_ms_per_s"] = same.cpu_ms_per_s;
        state.counters["module_calls_per_s"] = module_calls;
        state.counters["same_calls_per_s"] = same.calls_per_s;
        g_summary.push_back({"run-loop period, mean (" + std::to_string(module_periods.size()) +
                                 " periods)",
                             fmt("%.3f ms", m_mean), fmt("%.3f ms bare 20 ms loop", b_mean),
                             fmt("%.4f", m_mean / b_mean), "<= 1.01"});
        g_summary.push_back({"run-loop period, p99", fmt("%.3f ms", m_p99),
                             fmt("%.3f ms bare 20 ms loop", b_p99), fmt("%.4f", m_p99 / b_p99),
                             "<= 1.05"});
        g_summary.push_back({"CPU time per second, module threads (run loop, adaptive worker)",
                             fmt("%.3f ms/s", m_cpu), fmt("%.3f ms/s bare 20 ms loop", b_cpu),
                             fmt("%.2f", m_cpu / b_cpu), "<= 1.2"});
        g_summary.push_back({"CPU time per second, module threads", fmt("%.3f ms/s", m_cpu),
                             fmt("%.3f ms/s loop making the run loop's 2 SDK calls", platform.cpu_ms_per_s),
                             fmt("%.2f", m_cpu / platform.cpu_ms_per_s), "-"});
        g_summary.push_back({"CPU time per second, module threads",
                             fmt("%.3f ms/s", m_cpu) + fmt(", %.1f platform calls/s", module_calls),
                             fmt("%.3f ms/s loop making the module's platform calls", same.cpu_ms_per_s) +
                                 fmt(", %.1f calls/s", same.calls_per_s),
                             fmt("%.2f", m_cpu / same.cpu_ms_per_s), "-"});
    }
}
BENCHMARK(BM_RunLoopPeriodAndCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
        ispctl::proof::RandomArgs spacing(42);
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
        g_summary.push_back({"register read wait, p99, 2 ms steps (" +
                                 std::to_string(waits_ms.size()) + " reads)",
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
        const std::uint64_t all_before = ispctl::proof::heap_in_use().allocations;
        const std::span<const Operation> ops = ispctl::proof::operations();
        ispctl::proof::RandomArgs args(7);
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
        const std::uint64_t all = ispctl::proof::heap_in_use().allocations - all_before;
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
    ispctl::proof::RandomArgs args(11);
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
    g_summary.push_back({std::string("latency of ") + op->name + ", p50 / p99",
                         fmt("%.2f us", p50) + fmt(" / %.2f us", p99),
                         fmt("%.2f us one simulator call (p50)", g_platform_call_p50_us),
                         fmt("%.2f simulator calls", p50 / g_platform_call_p50_us), "-"});
}

void register_latency_benchmarks() {
    constexpr int kCalls = 5000;
    benchmark::RegisterBenchmark("BM_PlatformCall", BM_PlatformCall)->Iterations(kCalls);
    for (const Operation &op : ispctl::proof::operations())
        benchmark::RegisterBenchmark((std::string("BM_Latency/") + op.name).c_str(),
                                     BM_OperationLatency, &op)
            ->Iterations(kCalls);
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
    ispctl::proof::set_allocation_observer(attribute_allocation);

    register_latency_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    shut_down();
    benchmark::Shutdown();
    print_summary();
    return 0;
}
