// How long the host's calls block, in real time against the simulated platform: bring-up, the
// setters' run wait before and after bring-up, a sensor register access waiting for an ISP step,
// the sync, Start, Exit, and setters after Exit and after a failed Init. Prints a Markdown table
// for docs/integration.md. Never run by ctest: run build/<preset>/bench/ispctl_blocking.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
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

}  // namespace

// In a fresh process, where the run loop has never run: a failed Init, then a setter. Writes the
// setter's result to fd when it returns.
[[noreturn]] void failed_init_then_setter(int fd) {
    std::freopen("/dev/null", "w", stdout);
    fresh_camera();
    sim::fail("API_ISP_Init", -1, 1, 1);
    IspDev dev{};
    CreateIspDev(&dev);
    dev.Init();
    const int rc = QV_ISP_SetBrightAttr(128);
    [[maybe_unused]] const ssize_t n = write(fd, &rc, sizeof rc);
    std::_Exit(0);
}

int main() {
    // First, before any thread exists: the setter after a failed Init, in a child process that is
    // killed when it has not returned within a second.
    int result_pipe[2];
    if (pipe(result_pipe) != 0) return 1;
    const auto failed_start = Clock::now();
    const pid_t child = fork();
    if (child == 0) failed_init_then_setter(result_pipe[1]);
    close(result_pipe[1]);
    pollfd ready{result_pipe[0], POLLIN, 0};
    const bool returned = poll(&ready, 1, 1000) == 1 && (ready.revents & POLLIN);
    int failed_rc = 0;
    const bool got = returned && read(result_pipe[0], &failed_rc, sizeof failed_rc) == sizeof failed_rc;
    const double failed_ms = ms_since(failed_start);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    // The table goes to the original standard output; the module's own lines to /dev/null.
    std::fflush(stdout);
    const int table_fd = dup(1);
    std::freopen("/dev/null", "w", stdout);
    std::FILE *table = fdopen(table_fd, "w");
    auto print = [&](const char *call, const char *when, const char *fmt, double a, double b = 0) {
        char figure[128];
        std::snprintf(figure, sizeof figure, fmt, a, b);
        std::fprintf(table, "| %s | %s | %s |\n", call, when, figure);
        std::fflush(table);
    };
    std::fprintf(table, "| call | when | measured |\n|---|---|---|\n");

    IspDev dev{};
    CreateIspDev(&dev);

    // A setter called before Init from another thread, Init 100 ms later.
    fresh_camera();
    std::atomic<bool> setter_done{false};
    Clock::time_point setter_end;
    std::thread early([&] {
        QV_ISP_SetBrightAttr(128);
        setter_end = Clock::now();
        setter_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto init_start = Clock::now();
    const int init_rc = dev.Init();
    const auto init_end = Clock::now();
    early.join();
    print("`Init` (slot 0)", "first bring-up, 1080p", "%.1f ms", std::chrono::duration<double, std::milli>(init_end - init_start).count());
    print("a setter (`QV_ISP_SetBrightAttr`)", "called 100 ms before `Init`, on another thread",
          "returned %.1f ms after `Init` returned (%.0f ms in all)",
          std::chrono::duration<double, std::milli>(setter_end - init_end).count(),
          std::chrono::duration<double, std::milli>(setter_end - init_start).count() + 100);
    if (init_rc != 0) return std::fprintf(stderr, "Init failed\n"), 1;

    print("`Start` (slot 3)", "after `Init`", "%.3f ms", timed_ms([&] { dev.Start(); }));

    std::vector<double> setter;
    for (int i = 0; i < 1000; ++i) setter.push_back(timed_ms([] { QV_ISP_SetBrightAttr(140); }));
    std::sort(setter.begin(), setter.end());
    print("a setter (`QV_ISP_SetBrightAttr`)", "run loop up (1000 calls)", "p50 %.4f ms, max %.3f ms",
          setter[500], setter.back());
    print("`QV_SyncImageParam`", "run loop up", "%.3f ms", timed_ms([] { QV_SyncImageParam(); }));

    // Register reads while every ISP step holds the ISP lock for 20 ms (a step of a slow SDK).
    sim::with_state([](sim::State &s) { s.run_step_us = 20000; });
    wait_for_steps(sim::call_count("API_ISP_Run") + 2);
    std::vector<double> reads;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + (i * 7919) % 20000));
        reads.push_back(timed_ms([] { QV_Read_Sensor_Register_Func(0x4C); }));
    }
    std::sort(reads.begin(), reads.end());
    print("a sensor register operation (`QV_Read_Sensor_Register_Func`)",
          "each ISP step takes 20 ms (100 reads at random moments)", "p50 %.2f ms, max %.2f ms",
          reads[50], reads.back());
    sim::with_state([](sim::State &s) { s.run_step_us = 0; });

    print("`Exit` (slot 1)", "module running, watcher started", "%.1f ms", timed_ms([&] { dev.Exit(); }));
    int after_exit_rc = 0;
    const double after_exit = timed_ms([&] { after_exit_rc = QV_ISP_SetBrightAttr(128); });
    print("a setter (`QV_ISP_SetBrightAttr`)", "after `Exit`", "%.4f ms, result %.0f", after_exit, after_exit_rc);

    if (got) {
        print("a setter (`QV_ISP_SetBrightAttr`)", "after a failed first `Init`", "%.3f ms, result %.0f",
              failed_ms, failed_rc);
    } else {
        print("a setter (`QV_ISP_SetBrightAttr`)", "after a failed first `Init`",
              "still waiting when killed after %.0f ms (polls every 20 ms)", failed_ms);
    }
    return 0;
}
