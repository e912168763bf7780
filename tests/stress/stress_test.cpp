// The module under load: eight host threads drive every operation while the run loop fails,
// recovers and resets; and repeated bring-up and shutdown leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/stress/footprint.h"
#include "tests/stress/operation_table.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using proof::Footprint;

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
        auto after = std::upper_bound(steps.begin(), steps.end(), access.end,
                                      [](std::uint64_t at, Interval step) { return at < step.begin; });
        if (after != steps.begin() && std::prev(after)->end > access.begin) ++count;
    }
    return count;
}

class Stress : public test::SimTest {};

TEST_F(Stress, HostThreadsNeverReachTheSensorDuringAnIspStep) {
    constexpr int kThreads = 8;
    constexpr int kIterations = 1000;
    // Steps every 2 ms that take 0.3 ms of real time, so that unserialised sensor access would
    // land inside one. A third of the steps fail, mostly with a bad picture: the loop resets
    // every few dozen steps. The video-input state changes every 40 steps.
    sim::set_time_scale(10);
    sim::with_state([](sim::State &s) { s.run_step_us = 300; });
    std::vector<int> runs, pictures, vi_states;
    for (int i = 0; i < 20000; ++i) {
        runs.push_back(i % 3 == 0 ? -1 : 0);
        pictures.push_back(i % 4 != 0 ? 1 : 0);
        vi_states.push_back((i / 40) % 3);
    }
    sim::script("API_ISP_Run", runs);
    sim::script("API_ISP_DetectPicSize", pictures);
    sim::script("API_ISP_GetVIState", vi_states);
    bring_up();

    const std::span<const proof::Operation> ops = proof::operations();
    std::atomic<int> finished{0};
    std::vector<std::size_t> calls(kThreads, 0);
    const std::size_t steps_before = sim::call_count("API_ISP_Run");
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            proof::RandomArgs args(0x1234567ull * static_cast<std::uint64_t>(t + 1));
            for (int i = 0; i < kIterations; ++i) {
                ops[args.next() % ops.size()].call(args);
                ++calls[static_cast<std::size_t>(t)];
                std::this_thread::sleep_for(std::chrono::microseconds(args.next() % 200));
            }
            finished.fetch_add(1);
        });
    }
    if (!test::eventually([&] { return finished.load() == kThreads; }, std::chrono::seconds(90))) {
        std::fprintf(stderr, "host threads still busy after 90 s: the module deadlocked\n");
        std::_Exit(1);
    }
    for (std::thread &host : hosts) host.join();
    const std::size_t steps_during = sim::call_count("API_ISP_Run") - steps_before;
    EXPECT_EQ(QV_ISP_Exit(), 0);

    for (std::size_t done : calls) EXPECT_EQ(done, static_cast<std::size_t>(kIterations));
    EXPECT_GE(steps_during, 20u) << "the host threads ran alongside the run loop";
    EXPECT_GE(sim::count_logs_containing("isp reset"), 1u);
    EXPECT_GE(sim::call_count("API_ISP_CLEAN_CIRCLUAR_BUFF"), 1u);

    std::vector<sim::Call> sensor = sim::journal("Sensor_Read");
    const std::vector<sim::Call> writes = sim::journal("Sensor_Write");
    sensor.insert(sensor.end(), writes.begin(), writes.end());
    ASSERT_GT(sensor.size(), static_cast<std::size_t>(kThreads * kIterations / 2));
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
    proof::SilencedStdout quiet;
    proof::warm_up(kTimeScale);
    const Footprint before = proof::footprint();
    for (int cycle = 0; cycle < 200; ++cycle) {
        ASSERT_EQ(QV_ISP_Init(), 0) << "cycle " << cycle;
        ASSERT_TRUE(test::eventually([] { return sim::call_count("API_ISP_Run") > 0; }));
        ASSERT_EQ(QV_ISP_Exit(), 0);
        ASSERT_EQ(sim::open_param_files(), 0) << "cycle " << cycle;
        proof::restart_sim(kTimeScale);
    }
    const std::uint64_t allocations = proof::heap_in_use().allocations - before.heap.allocations;
    EXPECT_TRUE(test::eventually([&] { return proof::thread_count() == before.threads; }))
        << proof::thread_count() << " threads, " << before.threads << " before";
    const Footprint after = proof::footprint();
    EXPECT_EQ(after.fds, before.fds);
    EXPECT_EQ(after.param_files, 0);
    EXPECT_EQ(after.heap.bytes, before.heap.bytes);
    EXPECT_EQ(after.heap.blocks, before.heap.blocks);
    // The count sees the module and the simulator at work: 200 bring-ups allocate.
    EXPECT_GT(allocations, 200u);
}

}  // namespace
}  // namespace ispctl
