// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The recording build's cost: the module's threads' CPU time and the run-loop period with
// recording on, against the normal build and against the recording build with recording off, each
// measured in a process of its own with the module running in real time on the simulator; the
// records dropped; and the cost of one recorded host call with its platform call.
// Usage: ispctl_recorder_bench [seconds per run, default 10] [rounds, default 3]
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/virtual_camera_run.h"
#include "ispctl/records.h"
#include "recording/reader/recording.h"
#include "sim/sim.h"
#include "support/threads.h"

namespace {

using Clock = std::chrono::steady_clock;
using ispctl::support::task_ids;
using ispctl::support::thread_cpu_ns;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
    double cpu_ms_per_s = 0;    // the module's threads
    double writer_ms_per_s = 0; // the recorder's writer thread, when it runs
    double period_ms = 0;       // mean run-loop period
    double calls_per_s = 0;     // platform calls per second
    double call_ns = 0;         // one host register read with its driver call, median of 5 bursts
    double dropped = 0;
    double recorded = 0;
};

// Init with the module's standard output sent to /dev/null; the process ends if Init fails.
void init_quietly(const IspDev &dev) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const int rc = dev.Init();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);
    if (rc != 0) std::exit(1);
}

// One host register read with its driver call, in ns: host calls in bursts short enough for the
// default ring, with time for the writer between; the median of five bursts.
double host_call_ns(int (*read)(unsigned short)) {
    std::vector<double> bursts;
    constexpr int kCalls = 4000;
    for (int burst = 0; burst < 5; ++burst) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kCalls; ++i) read(0x10);
        bursts.push_back(seconds_since(t0) * 1e9 / kCalls);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    std::sort(bursts.begin(), bursts.end());
    return bursts[bursts.size() / 2];
}

// One measurement in this process: load the module, bring it up, measure, shut it down.
Figures measure(const char *module_path, double seconds, const char *record_path) {
    Figures f;
    const std::set<long> before = task_ids();
    void *handle = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(1);
    }
    std::vector<long> writer;  // started when the library is loaded, before any module thread
    for (long tid : task_ids())
        if (before.count(tid) == 0) writer.push_back(tid);
    auto *create = reinterpret_cast<IspDev *(*)(IspDev *)>(dlsym(handle, "CreateIspDev"));
    auto *read = reinterpret_cast<int (*)(unsigned short)>(dlsym(handle, "QV_Read_Sensor_Register_Func"));
    sim::reset();
    sim::set_picture_size(1920, 1080);
    IspDev dev{};
    create(&dev);
    init_quietly(dev);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the worker's first cycle
    std::vector<long> threads;
    for (long tid : task_ids())
        if (before.count(tid) == 0 && std::find(writer.begin(), writer.end(), tid) == writer.end())
            threads.push_back(tid);
    std::int64_t cpu = 0, writer_cpu = 0;
    for (long tid : threads) cpu -= thread_cpu_ns(tid);
    for (long tid : writer) writer_cpu -= thread_cpu_ns(tid);
    const std::size_t steps0 = sim::call_count("API_ISP_Run");
    const std::size_t calls0 = sim::journal().size();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    for (long tid : threads) cpu += thread_cpu_ns(tid);
    for (long tid : writer) writer_cpu += thread_cpu_ns(tid);
    const double took = seconds_since(start);
    f.writer_ms_per_s = static_cast<double>(writer_cpu) / 1e6 / took;
    const std::size_t steps = sim::call_count("API_ISP_Run") - steps0;
    f.calls_per_s = static_cast<double>(sim::journal().size() - calls0) / took;
    f.cpu_ms_per_s = static_cast<double>(cpu) / 1e6 / took;
    f.period_ms = steps > 0 ? took * 1e3 / static_cast<double>(steps) : 0;

    f.call_ns = host_call_ns(read);
    dev.Exit();
    dlclose(handle);
    if (record_path != nullptr) {
        const ispctl::recording::Recording r = ispctl::recording::read_recording_file(record_path);
        f.dropped = static_cast<double>(r.dropped_ring_full + r.dropped_size_cap);
        f.recorded = static_cast<double>(r.calls.size());
        std::remove(record_path);
    }
    return f;
}

// Runs one measurement in a child process (the module's state is process-wide).
Figures measure_in_child(const char *self, const char *mode, double seconds) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) std::exit(1);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        const std::string s = std::to_string(seconds);
        execl(self, self, "--measure", mode, s.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Figures f;
    const std::size_t at = out.rfind("FIGURES ");
    if (at == std::string::npos ||
        std::sscanf(out.c_str() + at, "FIGURES %lf %lf %lf %lf %lf %lf %lf", &f.cpu_ms_per_s,
                    &f.writer_ms_per_s, &f.period_ms, &f.calls_per_s, &f.call_ns, &f.dropped,
                    &f.recorded) != 7) {
        std::fprintf(stderr, "measurement %s failed: %s\n", mode, out.c_str());
        std::exit(1);
    }
    return f;
}

#ifdef ISPCTL_SIM
// The virtual camera's built-in scenario with the recording build, in a child process: its
// records and drops, and the calls it recorded per real second.
struct CameraRun {
    double dropped = 0, recorded = 0, calls_per_s = 0;
};
CameraRun record_virtual_camera(const std::vector<std::string> &args) {
    const std::string path = "/tmp/ispctl_recorder_bench_vcam_" + std::to_string(getpid()) + ".rec";
    const double took = ispctl::bench::record_virtual_camera(ISPCTL_SIM, ISPCTL_RECORDING_MODULE, path, args);
    const ispctl::recording::Recording r = ispctl::recording::read_recording_file(path);
    std::remove(path.c_str());
    CameraRun run;
    run.dropped = static_cast<double>(r.dropped_ring_full + r.dropped_size_cap);
    run.recorded = static_cast<double>(r.calls.size());
    run.calls_per_s = run.recorded / took;
    return run;
}
#endif

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The child's side of measure_in_child: one measurement of the mode, its figures on one line.
int measure_mode(const std::string &mode, double seconds) {
    const std::string record = "/tmp/ispctl_recorder_bench_" + std::to_string(getpid()) + ".rec";
    if (mode == "recording") {
        setenv("ISPCTL_RECORD", record.c_str(), 1);
    } else {
        unsetenv("ISPCTL_RECORD");
    }
    const char *module = mode == "normal" ? ISPCTL_MODULE : ISPCTL_RECORDING_MODULE;
    const Figures f = measure(module, seconds, mode == "recording" ? record.c_str() : nullptr);
    std::printf("FIGURES %f %f %f %f %f %f %f\n", f.cpu_ms_per_s, f.writer_ms_per_s, f.period_ms,
                f.calls_per_s, f.call_ns, f.dropped, f.recorded);
    return 0;
}

// The table of the three kinds of run (normal, recording on, recording off), their medians over
// the rounds, and the virtual camera's recordings; then the recording's own cost.
void print_table(const std::vector<Figures> (&runs)[3], int rounds, double seconds) {
    auto figure = [&](int m, double Figures::*field) {
        std::vector<double> v;
        for (const Figures &f : runs[m]) v.push_back(f.*field);
        return median(v);
    };
    double dropped = 0, recorded = 0;
    for (const Figures &f : runs[1]) dropped += f.dropped, recorded += f.recorded;
    const double cpu_n = figure(0, &Figures::cpu_ms_per_s), cpu_r = figure(1, &Figures::cpu_ms_per_s),
                 cpu_o = figure(2, &Figures::cpu_ms_per_s);
    const double per_n = figure(0, &Figures::period_ms), per_r = figure(1, &Figures::period_ms),
                 per_o = figure(2, &Figures::period_ms);
    const double ns_n = figure(0, &Figures::call_ns), ns_r = figure(1, &Figures::call_ns),
                 ns_o = figure(2, &Figures::call_ns);
    const double rate = figure(1, &Figures::calls_per_s);
    std::printf("## Recording build, %d rounds of %.0f s (medians)\n\n", rounds, seconds);
    std::printf("| measure | normal build | recording on | recording off | ratio on/normal | goal |\n");
    std::printf("|---|---|---|---|---|---|\n");
    const double writer = figure(1, &Figures::writer_ms_per_s);
    std::printf("| CPU time per second, module threads | %.3f ms/s | %.3f ms/s | %.3f ms/s | %.3f | - |\n",
                cpu_n, cpu_r, cpu_o, cpu_r / cpu_n);
    std::printf("| CPU time per second, module threads and the recorder's writer | %.3f ms/s | %.3f ms/s | %.3f ms/s | %.3f | <= 1.05 |\n",
                cpu_n, cpu_r + writer, cpu_o, (cpu_r + writer) / cpu_n);
    std::printf("| CPU time per second, the recorder's writer alone | - | %.4f ms/s | - | %.4f | - |\n",
                writer, writer / cpu_n);
    std::printf("| run-loop period, mean | %.3f ms | %.3f ms | %.3f ms | %.4f | <= 1.01 |\n", per_n,
                per_r, per_o, per_r / per_n);
    std::printf("| host register read with its driver call | %.0f ns | %.0f ns | %.0f ns | %.2f | - |\n",
                ns_n, ns_r, ns_o, ns_r / ns_n);
    std::printf("| platform calls per second while running | - | %.1f | - | - | - |\n", rate);
    std::printf("| records dropped / recorded, all recording runs | - | %.0f / %.0f | - | - | 0 dropped |\n",
                dropped, recorded);
#ifdef ISPCTL_SIM
    // The virtual camera records its calls as fast as its clock runs: virtual time paced at 10
    // and 50 times real time, and unpaced.
    for (const char *speed : {"10", "50", "max"}) {
        const CameraRun run = record_virtual_camera({"--speed", speed});
        std::printf("| records dropped / recorded, virtual camera's built-in scenario at --speed %s (%.0f calls/s) | - | %.0f / %.0f | - | - | 0 dropped |\n",
                    speed, run.calls_per_s, run.dropped, run.recorded);
    }
#endif
    // The recording's own cost at the module's call rate, from the cost of one recorded pair.
    const double per_record_ns = (ns_r - ns_n) / 2;
    std::printf("\nrecording cost at %.1f calls/s: %.1f ns per record, %.4f ms/s, and the writer's %.4f ms/s:"
                " %.2f %% of the module threads' %.3f ms/s\n",
                rate, per_record_ns, rate * per_record_ns / 1e6, writer,
                100.0 * (rate * per_record_ns / 1e6 + writer) / cpu_n, cpu_n);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0) return measure_mode(argv[2], std::atof(argv[3]));
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const char *modes[] = {"normal", "recording", "recording-off"};
    std::vector<Figures> runs[3];
    // The three kinds of run take turns, so that drift of the machine spreads over all of them.
    for (int round = 0; round < rounds; ++round)
        for (int m = 0; m < 3; ++m) runs[m].push_back(measure_in_child(argv[0], modes[m], seconds));
    print_table(runs, rounds, seconds);
    return 0;
}
