// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The module under load: eight host threads drive every operation while the run loop fails,
// recovers and resets, the adaptive worker switches parameter sets and the watcher samples; and repeated bring-up and shutdown leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "adaptive/param_sets.h"
#include "operations/operation_table.h"
#include "sim/sensor.h"
#include "support/threads.h"
#include "tests/stress/footprint.h"
#include "tests/support/fixture.h"
#include "tests/support/watchdog.h"

namespace ispctl {
namespace {

using test::Footprint;
using test::Watchdog;

struct Interval {
    std::uint64_t begin, end;
};

std::vector<Interval> intervals_of(const std::vector<sim::Call> &calls) {
    std::vector<Interval> out;
    for (const sim::Call &call : calls) out.push_back({call.begin, call.end});
    std::sort(out.begin(), out.end(), [](Interval a, Interval b) { return a.begin < b.begin; });
    return out;
}

// The sensor calls that ran while an ISP step was in progress, given steps sorted by begin.
std::size_t overlapping(const std::vector<Interval> &accesses, const std::vector<Interval> &steps) {
    std::size_t count = 0;
    for (const Interval &access : accesses) {
        // The last step that began before the access ended overlaps it if it ended after the
        // access began.
        auto after =
            std::upper_bound(steps.begin(), steps.end(), access.end,
                             [](std::uint64_t at, Interval step) { return at < step.begin; });
        if (after != steps.begin() && std::prev(after)->end > access.begin) ++count;
    }
    return count;
}

// The parameter-set loads of the temperature step, by day [0] and by night [1].
constexpr const char *kHighTemperatureLoads[] = {"QV_ISP_LoadDayHighTMPCfg",
                                                 "QV_ISP_LoadNightHighTMPCfg"};
constexpr const char *kNormalTemperatureLoads[] = {"QV_ISP_LoadDayCfg", "QV_ISP_LoadNightCfg"};
constexpr const char *kAllLoads[] = {
    "QV_ISP_LoadDayCfg",           "QV_ISP_LoadNightCfg",          "QV_ISP_LoadDayHighTMPCfg",
    "QV_ISP_LoadNightHighTMPCfg",  "QV_Isp_LoadLowDayCfg",         "QV_Isp_LoadLowNightCfg",
    "QV_Isp_LoadLowDayHighTMPCfg", "QV_Isp_LoadLowNightHighTMPCfg"};

std::size_t loads() {
    std::size_t n = 0;
    for (const char *fn : kAllLoads) n += sim::call_count(fn);
    return n;
}

class Stress : public test::SimTest {};

TEST_F(Stress, HostThreadsNeverReachTheSensorDuringAnIspStep) {
    constexpr int kThreads = 8;
    constexpr int kIterations = 1000;
    constexpr int kSwings = 6;  // temperature across 75 and back, by day and by night
    Watchdog watchdog(std::chrono::seconds(90));
    const int threads_before = support::thread_count();
    // Steps every 1 ms that take 0.3 ms of real time, so that unserialised sensor access would
    // land inside one; the adaptive worker's cycle takes 50 ms, the watcher samples every 100 ms
    // after 0.5 s. A third of the steps fail, mostly with a bad picture: the loop resets every
    // few dozen steps. The video-input state changes every 40 steps.
    sim::set_time_scale(20);
    sim::with_state([](sim::State &s) { s.run_step_us = 300; });
    test::TempFile hex_log("hex_version_log");
    sim::redirect_shell_path(adaptive::hex_log_path(), hex_log.path());
    std::vector<int> runs, pictures, vi_states;
    for (int i = 0; i < 40000; ++i) {
        runs.push_back(i % 3 == 0 ? -1 : 0);
        pictures.push_back(i % 4 != 0 ? 1 : 0);
        vi_states.push_back((i / 40) % 3);
    }
    sim::script("API_ISP_Run", runs);
    sim::script("API_ISP_DetectPicSize", pictures);
    sim::script("API_ISP_GetVIState", vi_states);
    std::optional<test::SilencedStdout> quiet;  // thousands of setter messages
    quiet.emplace();
    bring_up();
    ASSERT_EQ(QV_ISP_Start(), 0);

    // Operations any host thread may call, and those the host calls from one thread only:
    // the first host thread calls both kinds.
    const std::span<const operations::Operation> ops = operations::operations();
    std::vector<const operations::Operation *> shared, all;
    for (const operations::Operation &op : ops) {
        all.push_back(&op);
        if (!op.one_host_thread) shared.push_back(&op);
    }
    std::atomic<bool> swung{false};
    std::atomic<int> finished{0};
    std::vector<std::size_t> calls(kThreads, 0);
    const std::size_t steps_before = sim::call_count("API_ISP_Run");
    std::vector<std::jthread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            const std::vector<const operations::Operation *> &mine = t == 0 ? all : shared;
            operations::RandomArgs args(0x1234567ull * static_cast<std::uint64_t>(t + 1));
            // At least kIterations calls, and on until the adaptive worker has switched sets.
            for (int i = 0; i < kIterations || !swung.load(); ++i) {
                mine[args.next() % mine.size()]->call(args);
                ++calls[static_cast<std::size_t>(t)];
                std::this_thread::sleep_for(std::chrono::microseconds(args.next() % 200));
            }
            finished.fetch_add(1);
        });
    }
    // Meanwhile the sensor heats above 75 and cools to 75 and below, alternately by day and by
    // night; each swing waits for the worker's load, and the last for the watcher's samples.
    std::size_t swings_loaded = 0;
    for (int swing = 0; swing < kSwings; ++swing) {
        const bool hot = swing % 2 == 0;
        const int night = (swing / 2) % 2;
        const char *expected = hot ? kHighTemperatureLoads[night] : kNormalTemperatureLoads[night];
        const std::size_t before = sim::call_count(expected);
        sim::with_state([&](sim::State &s) {
            s.sensor_temperature = hot ? 76 + swing : 76 - swing;  // 76, 75, 78, 73, 80, 71
            s.day_night_status = night;
        });
        if (test::eventually([&] { return sim::call_count(expected) > before; },
                             std::chrono::seconds(20)))
            ++swings_loaded;
    }
    EXPECT_TRUE(test::eventually([] { return sim::call_count("QV_GET_IRCUT_VALUE") >= 2; },
                                 std::chrono::seconds(20)))
        << "the settings watcher sampled during the host phase";
    swung.store(true);
    for (std::jthread &host : hosts) host.join();
    const std::size_t steps_during = sim::call_count("API_ISP_Run") - steps_before;
    const int exit_result = QV_ISP_Exit();
    quiet.reset();
    EXPECT_EQ(exit_result, 0);
    // Exit stopped the run loop, the adaptive worker and the watcher.
    EXPECT_TRUE(test::eventually([&] { return support::thread_count() == threads_before; }))
        << support::thread_count() << " threads after Exit, " << threads_before
        << " before bring-up";
    const std::size_t loads_after_exit = loads();

    for (std::size_t done : calls) EXPECT_GE(done, static_cast<std::size_t>(kIterations));
    EXPECT_GE(steps_during, 20u) << "the host threads ran alongside the run loop";
    EXPECT_GE(sim::count_logs_containing("isp reset"), 1u);
    EXPECT_GE(sim::call_count("API_ISP_CLEAN_CIRCLUAR_BUFF"), 1u);

    // Every swing switched the parameter set, to the high-temperature family and back, by day
    // and by night, and each successful load left its entry in the parameter-set log.
    EXPECT_EQ(swings_loaded, static_cast<std::size_t>(kSwings));
    std::FILE *log = std::fopen(hex_log.path().c_str(), "r");
    ASSERT_NE(log, nullptr);
    std::size_t entries = 0;
    for (int c; (c = std::fgetc(log)) != EOF;) entries += c == '\n';
    std::fclose(log);
    EXPECT_EQ(entries, 2 * loads_after_exit) << "an entry line and an empty line per load";

    std::vector<sim::Call> sensor = sim::journal("Sensor_Read");
    const std::vector<sim::Call> writes = sim::journal("Sensor_Write");
    sensor.insert(sensor.end(), writes.begin(), writes.end());
    ASSERT_GT(sensor.size(), static_cast<std::size_t>(kThreads * kIterations / 4));
    const std::vector<Interval> accesses = intervals_of(sensor);
    const std::vector<Interval> steps = intervals_of(sim::journal("API_ISP_Run"));
    EXPECT_EQ(overlapping(accesses, steps), 0u) << "a sensor access overlapped an ISP step";
    // Register operations are serialised with each other too.
    std::size_t concurrent = 0;
    for (std::size_t i = 1; i < accesses.size(); ++i)
        if (accesses[i].begin < accesses[i - 1].end) ++concurrent;
    EXPECT_EQ(concurrent, 0u) << "two sensor accesses overlapped";
    // Exit returned with no ISP step left in progress.
    EXPECT_EQ(sim::state().steps_in_progress, 0u);
}

// The journal check above finds an overlap when one exists.
TEST(StressJournalCheck, FindsAnAccessInsideAStep) {
    const std::vector<Interval> steps = {{10, 20}, {30, 40}};
    EXPECT_EQ(overlapping({{1, 2}, {21, 29}, {41, 50}}, steps), 0u);
    EXPECT_EQ(overlapping({{12, 13}}, steps), 1u);
    EXPECT_EQ(overlapping({{5, 11}, {39, 45}, {25, 35}}, steps), 3u);
}

class Soak : public ::testing::Test {
protected:
    void TearDown() override { QV_ISP_Exit(); }
};

TEST_F(Soak, TwoHundredBringUpsAndShutdownsLeaveThreadsFilesAndHeapAsTheyWere) {
    constexpr double kTimeScale = 50;  // a step every 0.4 ms
    test::SilencedStdout quiet;
    test::warm_up(kTimeScale);
    const Footprint before = test::footprint();
    for (int cycle = 0; cycle < 200; ++cycle) {
        ASSERT_EQ(QV_ISP_Init(), 0) << "cycle " << cycle;
        ASSERT_TRUE(test::eventually([] { return sim::call_count("API_ISP_Run") > 0; }));
        ASSERT_EQ(QV_ISP_Exit(), 0);
        ASSERT_EQ(sim::open_param_files(), 0) << "cycle " << cycle;
        test::restart_sim(kTimeScale);
    }
    const std::uint64_t allocations = support::heap_in_use().allocations - before.heap.allocations;
    EXPECT_TRUE(test::eventually([&] { return support::thread_count() == before.threads; }))
        << support::thread_count() << " threads, " << before.threads << " before";
    const Footprint after = test::footprint();
    EXPECT_EQ(after.fds, before.fds);
    EXPECT_EQ(after.param_files, 0);
    EXPECT_EQ(after.heap.bytes, before.heap.bytes);
    EXPECT_EQ(after.heap.blocks, before.heap.blocks);
    // The count sees the module and the simulator at work: 200 bring-ups allocate.
    EXPECT_GT(allocations, 200u);
}

}  // namespace
}  // namespace ispctl
