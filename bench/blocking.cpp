// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// How long the host's calls block, in real time against the simulated platform: bring-up, the
// setters' run wait before and after bring-up, a sensor register access waiting for an ISP step,
// the sync, Start, Exit at rest and behind a slow host loader, Init beside Init, Start beside
// Start, and setters after Exit and after a failed Init. Prints a Markdown table for
// docs/integration.md. Never run by ctest: run build/<preset>/bench/ispctl_blocking.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "ispctl/ispctl.h"
#include "platform/sysinfo.h"
#include "sim/sim.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double timed_ms(const std::function<void()> &f) {
    const auto start = Clock::now();
    f();
    return ms_since(start);
}

void fresh_camera() {
    sim::reset();
    sim::set_picture_size(1920, 1080);
    sim::set_sysinfo_u8(ispctl::sysinfo::kBrightness, 128);
}

bool wait_for_steps(std::uint64_t n) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (sim::call_count("API_ISP_Run") < n) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// p50 and max of a set of durations, for the table.
struct Spread {
    double p50 = 0, max = 0;
};
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? Spread{} : Spread{v[v.size() / 2], v.back()};
}

// Runs a and b on two threads released together; returns each one's duration in ms.
std::pair<double, double> side_by_side(const std::function<void()> &a,
                                       const std::function<void()> &b) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    double ta = 0, tb = 0;
    auto run = [&](const std::function<void()> &f, double &t) {
        ready.fetch_add(1);
        while (!go.load()) {}
        t = timed_ms(f);
    };
    std::thread first(run, std::cref(a), std::ref(ta));
    std::thread second(run, std::cref(b), std::ref(tb));
    while (ready.load() != 2) {}
    go.store(true);
    first.join();
    second.join();
    return {ta, tb};
}

// The command the adaptive worker runs for one parameter-set log entry, run the same way (a
// child /bin/sh, waited for) against a log file of the bench's own.
double shell_append_ms(const char *log) {
    char command[256];
    std::snprintf(command, sizeof command,
                  "echo \" IspTMPInfo.u32BLC_4C = 0x40 SensorXGain = 1.000000 bench\n\" >> %s ",
                  log);
    const char *argv[] = {"sh", "-c", command, nullptr};
    return timed_ms([&] {
        pid_t pid = 0;
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char *const *>(argv),
                        environ) == 0)
            waitpid(pid, nullptr, 0);
    });
}

constexpr int kTrials = 20;
constexpr int kLoaderTrials = 5;
constexpr int kLoaderMs = 200;         // how long the host's slow loader takes
constexpr int kExitIntoLoaderMs = 50;  // Exit is called this long after the loader began

// In a fresh process, where the run loop has never run: a first Init that fails in the SDK's
// bring-up, then setters. Writes Init's result, the first setter's result and the setters' slowest
// time to fd when they return.
[[noreturn]] void failed_init_then_setter(int fd) {
    std::freopen("/dev/null", "w", stdout);
    fresh_camera();
    sim::fail("API_ISP_Init", -1, 1, 1);
    IspDev dev{};
    CreateIspDev(&dev);
    double out[3] = {static_cast<double>(dev.Init()), 0, 0};
    for (int i = 0; i < kTrials; ++i) {
        int rc = 0;
        out[2] = std::max(out[2], timed_ms([&] { rc = QV_ISP_SetBrightAttr(128); }));
        if (i == 0) out[1] = rc;
    }
    [[maybe_unused]] const ssize_t n = write(fd, out, sizeof out);
    std::_Exit(0);
}

// What failed_init_then_setter reported, if it returned within a second, and how long it had.
struct FailedInit {
    bool got = false;
    double figures[3] = {0, 0, 0};  // Init's result, the first setter's, the setters' slowest ms
    double ms = 0;
};

// The setter after a failed Init, in a child process that is killed when it has not returned
// within a second.
FailedInit failed_init_in_child() {
    FailedInit failed;
    int result_pipe[2];
    if (pipe(result_pipe) != 0) std::exit(1);
    const auto failed_start = Clock::now();
    const pid_t child = fork();
    if (child == 0) failed_init_then_setter(result_pipe[1]);
    close(result_pipe[1]);
    pollfd ready{result_pipe[0], POLLIN, 0};
    const bool returned = poll(&ready, 1, 1000) == 1 && (ready.revents & POLLIN);
    failed.got = returned && read(result_pipe[0], failed.figures, sizeof failed.figures) ==
                                 sizeof failed.figures;
    failed.ms = ms_since(failed_start);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return failed;
}

// The table goes to the original standard output; the module's own lines to /dev/null.
class Table {
public:
    Table() {
        std::fflush(stdout);
        const int table_fd = dup(1);
        std::freopen("/dev/null", "w", stdout);
        file_ = fdopen(table_fd, "w");
        std::fprintf(file_, "| call | when | measured |\n|---|---|---|\n");
    }
    void print(const char *call, const char *when, const char *fmt, double a, double b = 0,
               double c = 0) {
        char figure[160];
        std::snprintf(figure, sizeof figure, fmt, a, b, c);
        std::fprintf(file_, "| %s | %s | %s |\n", call, when, figure);
        std::fflush(file_);
    }

private:
    std::FILE *file_;
};

// A setter called before Init from another thread, Init 100 to 120 ms later: a different moment
// of the setter's 20 ms poll in each run. False when Init failed.
bool first_bring_up(IspDev &dev, Table &table) {
    const auto lead =
        std::chrono::microseconds(100000 + Clock::now().time_since_epoch().count() / 1000 % 20000);
    fresh_camera();
    std::atomic<bool> setter_done{false};
    Clock::time_point setter_end;
    std::thread early([&] {
        QV_ISP_SetBrightAttr(128);
        setter_end = Clock::now();
        setter_done = true;
    });
    std::this_thread::sleep_for(lead);
    const auto init_start = Clock::now();
    const int init_rc = dev.Init();
    const auto init_end = Clock::now();
    early.join();
    table.print("`Init` (slot 0)", "first bring-up, 1080p", "%.1f ms",
                std::chrono::duration<double, std::milli>(init_end - init_start).count());
    table.print("a setter (`QV_ISP_SetBrightAttr`)",
                "called 100-120 ms before the first `Init`, on another thread",
                "returned %.1f ms after `Init` returned (called %.1f ms before it)",
                std::chrono::duration<double, std::milli>(setter_end - init_end).count(),
                std::chrono::duration<double, std::milli>(lead).count());
    if (init_rc != 0) return std::fprintf(stderr, "Init failed\n"), false;
    return true;
}

// With the module up: Start, setters and the sync, then register reads while every ISP step holds
// the ISP lock for 20 ms (a step of a slow SDK); ends with Exit.
void calls_while_running(IspDev &dev, Table &table) {
    table.print("`Start` (slot 3)", "after `Init`", "%.3f ms", timed_ms([&] { dev.Start(); }));

    std::vector<double> setter;
    for (int i = 0; i < 1000; ++i) setter.push_back(timed_ms([] { QV_ISP_SetBrightAttr(140); }));
    std::sort(setter.begin(), setter.end());
    table.print("a setter (`QV_ISP_SetBrightAttr`)", "run loop up (1000 calls)",
                "p50 %.4f ms, max %.3f ms", setter[500], setter.back());
    table.print("`QV_SyncImageParam`", "run loop up", "%.3f ms",
                timed_ms([] { QV_SyncImageParam(); }));

    sim::with_state([](sim::State &s) { s.run_step_us = 20000; });
    wait_for_steps(sim::call_count("API_ISP_Run") + 2);
    std::vector<double> reads;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + (i * 7919) % 20000));
        reads.push_back(timed_ms([] { QV_Read_Sensor_Register_Func(0x4C); }));
    }
    std::sort(reads.begin(), reads.end());
    table.print("a sensor register operation (`QV_Read_Sensor_Register_Func`)",
                "each ISP step takes 20 ms (100 reads at random moments)",
                "p50 %.2f ms, max %.2f ms", reads[50], reads.back());
    sim::with_state([](sim::State &s) { s.run_step_us = 0; });
    dev.Exit();
}

// Exit with the workers at rest (each in its timed wait, the watcher in its first delay), at a
// different moment of the run loop's period each time; then a setter. False when Init failed.
bool exits_at_rest(IspDev &dev, Table &table) {
    std::vector<double> exits, after_exit;
    int after_exit_rc = 0;
    for (int i = 0; i < kTrials; ++i) {
        fresh_camera();
        if (dev.Init() != 0) return std::fprintf(stderr, "Init failed\n"), false;
        dev.Start();
        wait_for_steps(3);
        std::this_thread::sleep_for(std::chrono::microseconds(1000 * i));
        exits.push_back(timed_ms([&] { dev.Exit(); }));
        after_exit.push_back(timed_ms([&] { after_exit_rc = QV_ISP_SetBrightAttr(128); }));
    }
    const Spread exit_spread = spread(exits);
    table.print("`Exit` (slot 1)", "running, watcher started, every worker in its wait (20 Exits)",
                "p50 %.3f ms, max %.3f ms", exit_spread.p50, exit_spread.max);
    const Spread after_exit_spread = spread(after_exit);
    table.print("a setter (`QV_ISP_SetBrightAttr`)", "after `Exit` (20 calls)",
                "p50 %.4f ms, max %.4f ms, result %.0f", after_exit_spread.p50,
                after_exit_spread.max, after_exit_rc);
    return true;
}

void print_setter_after_failed_init(const FailedInit &failed, Table &table) {
    if (failed.got) {
        table.print("a setter (`QV_ISP_SetBrightAttr`)",
                    "after a failed first `Init` (`API_ISP_Init` failing; 20 calls)",
                    "max %.4f ms, result %.0f (`Init`: %.0f)", failed.figures[2], failed.figures[1],
                    failed.figures[0]);
    } else {
        table.print("a setter (`QV_ISP_SetBrightAttr`)", "after a failed first `Init`",
                    "still waiting when killed after %.0f ms (polls every 20 ms)", failed.ms);
    }
}

// Two host threads call Init at once: one brings the module up, the other is refused.
bool init_beside_init(IspDev &dev, Table &table) {
    std::vector<double> init_won, init_refused;
    int refused_rc = 0;
    for (int i = 0; i < kTrials; ++i) {
        fresh_camera();
        int a = 0, b = 0;
        const auto [ta, tb] = side_by_side([&] { a = dev.Init(); }, [&] { b = dev.Init(); });
        if ((a == 0) == (b == 0))
            return std::fprintf(stderr, "Init beside Init: %d %d\n", a, b), false;
        init_won.push_back(a == 0 ? ta : tb);
        init_refused.push_back(a == 0 ? tb : ta);
        refused_rc = a == 0 ? b : a;
        dev.Exit();
    }
    const Spread won = spread(init_won), refused = spread(init_refused);
    table.print("`Init` (slot 0)", "beside another `Init` (20 pairs)",
                "the refused one: p50 %.3f ms, max %.3f ms, result %.0f", refused.p50, refused.max,
                refused_rc);
    table.print("`Init` (slot 0)", "beside another `Init` (20 pairs)",
                "the one that brings up: p50 %.2f ms, max %.2f ms", won.p50, won.max);
    return true;
}

// Two host threads call Start at once: one starts the watcher, the other waits its turn at the
// lifecycle lock and is refused.
bool start_beside_start(IspDev &dev, Table &table) {
    std::vector<double> start_won, start_refused;
    int start_refused_rc = 0;
    fresh_camera();
    if (dev.Init() != 0) return std::fprintf(stderr, "Init failed\n"), false;
    for (int i = 0; i < kTrials; ++i) {
        int a = 0, b = 0;
        const auto [ta, tb] = side_by_side([&] { a = dev.Start(); }, [&] { b = dev.Start(); });
        if ((a == 0) == (b == 0))
            return std::fprintf(stderr, "Start beside Start: %d %d\n", a, b), false;
        start_won.push_back(a == 0 ? ta : tb);
        start_refused.push_back(a == 0 ? tb : ta);
        start_refused_rc = a == 0 ? b : a;
        dev.Exit();
        fresh_camera();
        if (dev.Init() != 0) return std::fprintf(stderr, "Init failed\n"), false;
    }
    dev.Exit();
    const Spread sw = spread(start_won), sr = spread(start_refused);
    table.print("`Start` (slot 3)", "beside another `Start` (20 pairs)",
                "the one that starts the watcher: p50 %.3f ms, max %.3f ms", sw.p50, sw.max);
    table.print("`Start` (slot 3)", "beside another `Start` (20 pairs)",
                "the refused one: p50 %.3f ms, max %.3f ms, result %.0f", sr.p50, sr.max,
                start_refused_rc);
    return true;
}

// Exit while the adaptive worker is in a host loader that takes 200 ms: Exit waits for the rest
// of that call and for nothing after it.
bool exit_in_slow_loader(IspDev &dev, Table &table) {
    std::vector<double> loader_exits, after_loader;
    for (int i = 0; i < kLoaderTrials; ++i) {
        fresh_camera();
        // Hot: the worker's first cycle loads the high-temperature set.
        sim::with_state([](sim::State &s) { s.sensor_temperature = 90; });
        std::atomic<bool> in_loader{false};
        std::atomic<bool> first{true};
        Clock::time_point loader_end;
        sim::set_loader_callback([&] {
            if (!first.exchange(false)) return;
            in_loader.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(kLoaderMs));
            loader_end = Clock::now();
        });
        if (dev.Init() != 0) return std::fprintf(stderr, "Init failed\n"), false;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!in_loader.load() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!in_loader.load()) return std::fprintf(stderr, "no load\n"), false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kExitIntoLoaderMs));
        const auto exit_start = Clock::now();
        dev.Exit();
        const auto exit_end = Clock::now();
        loader_exits.push_back(
            std::chrono::duration<double, std::milli>(exit_end - exit_start).count());
        after_loader.push_back(
            std::chrono::duration<double, std::milli>(exit_end - loader_end).count());
        sim::set_loader_callback(nullptr);
    }
    const Spread le = spread(loader_exits), al = spread(after_loader);
    table.print(
        "`Exit` (slot 1)", "50 ms into a host loader of 200 ms on the adaptive worker (5 Exits)",
        "%.1f-%.1f ms: the loader's remaining 150 ms, then returned %.3f ms after the loader",
        *std::min_element(loader_exits.begin(), loader_exits.end()), le.max, al.max);
    return true;
}

// What Exit may wait for when it meets the worker in the shell: one log append.
void shell_appends(Table &table) {
    char log[] = "/tmp/ispctl_blocking_log_XXXXXX";
    const int log_fd = mkstemp(log);
    if (log_fd < 0) return;
    close(log_fd);
    std::vector<double> appends;
    for (int i = 0; i < kTrials; ++i) appends.push_back(shell_append_ms(log));
    unlink(log);
    const Spread sa = spread(appends);
    table.print("the worker's shell command (not a call: what `Exit` waits for when it meets it)",
                "one parameter-set log append by `/bin/sh` (20 runs)", "p50 %.2f ms, max %.2f ms",
                sa.p50, sa.max);
}

}  // namespace

int main() {
    // First, before any thread exists.
    const FailedInit failed = failed_init_in_child();
    Table table;
    IspDev dev{};
    CreateIspDev(&dev);
    if (!first_bring_up(dev, table)) return 1;
    calls_while_running(dev, table);
    if (!exits_at_rest(dev, table)) return 1;
    print_setter_after_failed_init(failed, table);
    if (!init_beside_init(dev, table) || !start_beside_start(dev, table) ||
        !exit_in_slow_loader(dev, table))
        return 1;
    shell_appends(table);
    return 0;
}
