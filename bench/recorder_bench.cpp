// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The recording build's cost: the module's threads' CPU time and the run-loop period with
// recording on, against the normal build and against the recording build with recording off, each
// measured in a process of its own with the module running in real time on the simulator; the
// records dropped; and the cost of one recorded host call with its platform call. Then flight
// mode (ISPCTL_RECORD_KEEP) at the camera's rate and under a flood of 16 host threads: its drops,
// the run-loop period, its writer's CPU, the bytes and writes it makes, and the most the set held.
// Usage: ispctl_recorder_bench [seconds per run, default 10] [rounds, default 3]
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/virtual_camera_run.h"
#include "ispctl/records.h"
#include "recording/reader/recording.h"
#include "recording/reader/segment_set.h"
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
    double cpu_ms_per_s = 0;     // the module's threads
    double writer_ms_per_s = 0;  // the recorder's writer thread, when it runs
    double period_ms = 0;        // mean run-loop period
    double calls_per_s = 0;      // platform calls per second
    double call_ns = 0;          // one host register read with its driver call, median of 5 bursts
    double dropped = 0;
    double recorded = 0;
    // Flight mode: the writer's bytes and write calls per second, and the most the set held.
    double written_per_s = 0;
    double writes_per_s = 0;
    double most_bytes = 0;
};

// Flight mode's bound in the benchmark, MiB, and its window at the camera's rate: a minute at
// least, as the writer writes a 64 KiB block only every few seconds there.
constexpr int kFlightKeepMib = 16;
constexpr double kFlightCameraSeconds = 60;
constexpr int kFloodThreads = 16;

// What a thread has written: its write calls and their bytes (/proc's per-task I/O counts).
struct WriterIo {
    double bytes = 0, calls = 0;
};
WriterIo writer_io(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/io");
    WriterIo io;
    std::string name;
    double value = 0;
    while (in >> name >> value) {
        if (name == "wchar:") io.bytes = value;
        if (name == "syscw:") io.calls = value;
    }
    return io;
}

std::uint64_t folder_bytes(const std::string &folder) {
    std::uint64_t bytes = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code size_error;
        const auto size = entry.file_size(size_error);
        if (!size_error) bytes += size;
    }
    return bytes;
}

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
Figures measure(const char *module_path, double seconds, const char *record_path,
                const char *flight_folder = nullptr, bool flood = false) {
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
    auto *read =
        reinterpret_cast<int (*)(unsigned short)>(dlsym(handle, "QV_Read_Sensor_Register_Func"));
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
    WriterIo io0;
    for (long tid : writer) io0 = writer_io(tid);
    std::atomic<bool> stop{false};
    std::vector<std::thread> flooders;
    for (int i = 0; flood && i < kFloodThreads; ++i)
        flooders.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) read(0x10);
        });
    std::thread watcher;
    if (flight_folder != nullptr)
        watcher = std::thread([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                f.most_bytes =
                    std::max(f.most_bytes, static_cast<double>(folder_bytes(flight_folder)));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    for (long tid : threads) cpu += thread_cpu_ns(tid);
    for (long tid : writer) writer_cpu += thread_cpu_ns(tid);
    const double took = seconds_since(start);
    WriterIo io1;
    for (long tid : writer) io1 = writer_io(tid);
    stop = true;
    for (std::thread &t : flooders) t.join();
    if (watcher.joinable()) watcher.join();
    f.written_per_s = (io1.bytes - io0.bytes) / took;
    f.writes_per_s = (io1.calls - io0.calls) / took;
    f.writer_ms_per_s = static_cast<double>(writer_cpu) / 1e6 / took;
    const std::size_t steps = sim::call_count("API_ISP_Run") - steps0;
    f.calls_per_s = static_cast<double>(sim::journal().size() - calls0) / took;
    f.cpu_ms_per_s = static_cast<double>(cpu) / 1e6 / took;
    f.period_ms = steps > 0 ? took * 1e3 / static_cast<double>(steps) : 0;

    f.call_ns = host_call_ns(read);
    dev.Exit();
    dlclose(handle);
    if (flight_folder != nullptr) {
        const ispctl::recording::Recording r =
            ispctl::recording::read_recording_or_set(flight_folder, nullptr);
        f.dropped = static_cast<double>(r.dropped_ring_full + r.dropped_size_cap);
        f.recorded = static_cast<double>(r.calls.size());
        f.most_bytes = std::max(f.most_bytes, static_cast<double>(folder_bytes(flight_folder)));
        std::filesystem::remove_all(flight_folder);
    } else if (record_path != nullptr) {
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
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Figures f;
    const std::size_t at = out.rfind("FIGURES ");
    if (at == std::string::npos ||
        std::sscanf(out.c_str() + at, "FIGURES %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf",
                    &f.cpu_ms_per_s, &f.writer_ms_per_s, &f.period_ms, &f.calls_per_s, &f.call_ns,
                    &f.dropped, &f.recorded, &f.written_per_s, &f.writes_per_s,
                    &f.most_bytes) != 10) {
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
    const double took =
        ispctl::bench::record_virtual_camera(ISPCTL_SIM, ISPCTL_RECORDING_MODULE, path, args);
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
    unsetenv("ISPCTL_RECORD_KEEP");
    const std::string record = "/tmp/ispctl_recorder_bench_" + std::to_string(getpid()) + ".rec";
    const bool flight = mode == "flight" || mode == "flight-flood";
    if (mode == "flight") seconds = std::max(seconds, kFlightCameraSeconds);
    const std::string folder = record + ".d";
    if (flight) {
        std::filesystem::create_directory(folder);
        setenv("ISPCTL_RECORD", (folder + "/bench.rec").c_str(), 1);
        setenv("ISPCTL_RECORD_KEEP", std::to_string(kFlightKeepMib).c_str(), 1);
    } else if (mode == "recording") {
        setenv("ISPCTL_RECORD", record.c_str(), 1);
    } else {
        unsetenv("ISPCTL_RECORD");
    }
    const bool normal = mode == "normal" || mode == "normal-flood";
    const char *module = normal ? ISPCTL_MODULE : ISPCTL_RECORDING_MODULE;
    const Figures f = measure(module, seconds, mode == "recording" ? record.c_str() : nullptr,
                              flight ? folder.c_str() : nullptr,
                              mode == "flight-flood" || mode == "normal-flood");
    std::printf("FIGURES %f %f %f %f %f %f %f %f %f %f\n", f.cpu_ms_per_s, f.writer_ms_per_s,
                f.period_ms, f.calls_per_s, f.call_ns, f.dropped, f.recorded, f.written_per_s,
                f.writes_per_s, f.most_bytes);
    return 0;
}

// The table of the three kinds of run (normal, recording on, recording off), their medians over
// the rounds, and the virtual camera's recordings; then the recording's own cost.
void print_table(const std::vector<Figures> (&runs)[6], int rounds, double seconds) {
    auto figure = [&](int m, double Figures::*field) {
        std::vector<double> v;
        for (const Figures &f : runs[m]) v.push_back(f.*field);
        return median(v);
    };
    double dropped = 0, recorded = 0;
    for (const Figures &f : runs[1]) dropped += f.dropped, recorded += f.recorded;
    const double cpu_n = figure(0, &Figures::cpu_ms_per_s),
                 cpu_r = figure(1, &Figures::cpu_ms_per_s),
                 cpu_o = figure(2, &Figures::cpu_ms_per_s);
    const double per_n = figure(0, &Figures::period_ms), per_r = figure(1, &Figures::period_ms),
                 per_o = figure(2, &Figures::period_ms);
    const double ns_n = figure(0, &Figures::call_ns), ns_r = figure(1, &Figures::call_ns),
                 ns_o = figure(2, &Figures::call_ns);
    const double rate = figure(1, &Figures::calls_per_s);
    std::printf("## Recording build, %d rounds of %.0f s (medians)\n\n", rounds, seconds);
    std::printf(
        "| measure | normal build | recording on | recording off | ratio on/normal | goal |\n");
    std::printf("|---|---|---|---|---|---|\n");
    const double writer = figure(1, &Figures::writer_ms_per_s);
    std::printf(
        "| CPU time per second, module threads | %.3f ms/s | %.3f ms/s | %.3f ms/s | %.3f | - |\n",
        cpu_n, cpu_r, cpu_o, cpu_r / cpu_n);
    std::printf(
        "| CPU time per second, module threads and the recorder's writer | %.3f ms/s | %.3f ms/s | %.3f ms/s | %.3f | <= 1.05 |\n",
        cpu_n, cpu_r + writer, cpu_o, (cpu_r + writer) / cpu_n);
    std::printf(
        "| CPU time per second, the recorder's writer alone | - | %.4f ms/s | - | %.4f | - |\n",
        writer, writer / cpu_n);
    std::printf("| run-loop period, mean | %.3f ms | %.3f ms | %.3f ms | %.4f | <= 1.01 |\n", per_n,
                per_r, per_o, per_r / per_n);
    std::printf(
        "| host register read with its driver call | %.0f ns | %.0f ns | %.0f ns | %.2f | - |\n",
        ns_n, ns_r, ns_o, ns_r / ns_n);
    std::printf("| platform calls per second while running | - | %.1f | - | - | - |\n", rate);
    std::printf(
        "| records dropped / recorded, all recording runs | - | %.0f / %.0f | - | - | 0 dropped |\n",
        dropped, recorded);
#ifdef ISPCTL_SIM
    // The virtual camera records its calls as fast as its clock runs: virtual time paced at 10
    // and 50 times real time, and unpaced.
    for (const char *speed : {"10", "50", "max"}) {
        const CameraRun run = record_virtual_camera({"--speed", speed});
        std::printf(
            "| records dropped / recorded, virtual camera's built-in scenario at --speed %s (%.0f calls/s) | - | %.0f / %.0f | - | - | 0 dropped |\n",
            speed, run.calls_per_s, run.dropped, run.recorded);
    }
#endif
    // The recording's own cost at the module's call rate, from the cost of one recorded pair.
    const double per_record_ns = (ns_r - ns_n) / 2;
    std::printf(
        "\nrecording cost at %.1f calls/s: %.1f ns per record, %.4f ms/s, and the writer's %.4f ms/s:"
        " %.2f %% of the module threads' %.3f ms/s\n",
        rate, per_record_ns, rate * per_record_ns / 1e6, writer,
        100.0 * (rate * per_record_ns / 1e6 + writer) / cpu_n, cpu_n);

    // Flight mode, at the camera's rate and under the flood.
    std::printf(
        "\n## Flight mode (ISPCTL_RECORD_KEEP=%d), %d rounds of %.0f s at the camera's rate and %.0f s under the flood (medians; drops summed)\n\n",
        kFlightKeepMib, rounds, std::max(seconds, kFlightCameraSeconds), seconds);
    std::printf(
        "| measure | the camera's rate | flood of %d host threads | goal |\n|---|---|---|---|\n",
        kFloodThreads);
    double flight_dropped[2] = {0, 0}, flight_recorded[2] = {0, 0}, most[2] = {0, 0};
    for (int m = 0; m < 2; ++m)
        for (const Figures &f : runs[3 + m]) {
            flight_dropped[m] += f.dropped;
            flight_recorded[m] += f.recorded;
            most[m] = std::max(most[m], f.most_bytes);
        }
    std::printf(
        "| calls per second (platform calls; the flood's host reads besides) | %.1f | %.1f | - |\n",
        figure(3, &Figures::calls_per_s), figure(4, &Figures::calls_per_s));
    std::printf(
        "| records dropped / recorded | %.0f / %.0f | %.0f / %.0f | 0 at the camera's rate |\n",
        flight_dropped[0], flight_recorded[0], flight_dropped[1], flight_recorded[1]);
    const double per_flood = figure(5, &Figures::period_ms);
    std::printf(
        "| run-loop period, mean, ratio to the normal build's (under the same flood) | %.3f ms, %.4f | %.3f ms, %.4f (normal build %.3f ms) | <= 1.01 |\n",
        figure(3, &Figures::period_ms), figure(3, &Figures::period_ms) / per_n,
        figure(4, &Figures::period_ms), figure(4, &Figures::period_ms) / per_flood, per_flood);
    std::printf("| CPU time per second, the recorder's writer | %.4f ms/s | %.3f ms/s | - |\n",
                figure(3, &Figures::writer_ms_per_s), figure(4, &Figures::writer_ms_per_s));
    std::printf("| bytes written per day | %.1f MiB | %.1f GiB | - |\n",
                figure(3, &Figures::written_per_s) * 86400 / (1 << 20),
                figure(4, &Figures::written_per_s) * 86400 / (1 << 30));
    std::printf("| writes per minute | %.2f | %.0f | - |\n", figure(3, &Figures::writes_per_s) * 60,
                figure(4, &Figures::writes_per_s) * 60);
    std::printf(
        "| most bytes the set held (sampled every ms) / the bound | %.0f / %d | %.0f / %d | <= the bound |\n",
        most[0], kFlightKeepMib << 20, most[1], kFlightKeepMib << 20);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0)
        return measure_mode(argv[2], std::atof(argv[3]));
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const char *modes[] = {"normal", "recording",    "recording-off",
                           "flight", "flight-flood", "normal-flood"};
    std::vector<Figures> runs[6];
    // The kinds of run take turns, so that drift of the machine spreads over all of them.
    for (int round = 0; round < rounds; ++round)
        for (int m = 0; m < 6; ++m) runs[m].push_back(measure_in_child(argv[0], modes[m], seconds));
    print_table(runs, rounds, seconds);
    return 0;
}
