// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A careless host's lifecycle, in many trials: two Inits at once, two Starts at once, Exit beside
// Init, setters during a restart and after a failed Init, and many host threads on every
// operation while another cycles Init, Start and Exit. After each trial's last Exit no module
// thread is left and nothing more reaches the platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "sim/param_file.h"
#include "tests/stress/footprint.h"
#include "tests/stress/operation_table.h"
#include "tests/stress/watchdog.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using proof::Watchdog;

constexpr int kTrials = 200;
constexpr double kTimeScale = 50;  // a step every 0.4 ms, the worker's sleep slices 2 ms

// Runs the bodies on threads of their own, released together, and waits for all of them.
void at_once(const std::vector<std::function<void()>> &bodies) {
    std::atomic<int> ready{0};
    std::vector<std::jthread> threads;
    for (const std::function<void()> &body : bodies)
        threads.emplace_back([&, body] {
            ready.fetch_add(1);
            while (ready.load() < static_cast<int>(bodies.size())) std::this_thread::yield();
            body();
        });
}

// Standard output is silenced during these tests (the module prints at every bring-up), so
// failures are echoed to standard error.
class FailuresToStderr : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult &result) override {
        if (result.failed())
            std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                         result.line_number(), result.message());
    }
};

class LifecycleStress : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::UnitTest::GetInstance()->listeners().Append(&echo_);
        proof::restart_sim(kTimeScale);
    }
    void TearDown() override {
        QV_ISP_Exit();
        ::testing::UnitTest::GetInstance()->listeners().Release(&echo_);
    }

    // The module's threads settle at one of the counts given (a thread just joined may linger
    // an instant).
    bool module_threads(std::initializer_list<int> counts) const {
        return test::eventually([&] {
            const int n = test::thread_count() - threads_before_;
            return std::find(counts.begin(), counts.end(), n) != counts.end();
        });
    }

    // The last Exit of a trial leaves no module thread and is followed by no platform call;
    // the simulator then starts the next trial afresh.
    void end_trial(int trial) {
        ASSERT_TRUE(test::exits_cleanly(QV_ISP_Exit, threads_before_)) << "trial " << trial;
        ASSERT_EQ(sim::open_param_files(), 0) << "trial " << trial;
        proof::restart_sim(kTimeScale);
    }
    static bool stepped() {
        return test::eventually([] { return sim::call_count("API_ISP_Run") > 0; });
    }

    FailuresToStderr echo_;
    proof::SilencedStdout quiet_;
    Watchdog watchdog_{std::chrono::seconds(100)};
    const int threads_before_ = test::thread_count();
};

// One Init brings the module up, the other returns -1 and starts nothing: one run loop and one
// adaptive worker.
TEST_F(LifecycleStress, TwoInitsAtOnceStartOneModule) {
    for (int trial = 0; trial < kTrials; ++trial) {
        std::atomic<int> a{-2}, b{-2};
        at_once({[&] { a = QV_ISP_Init(); }, [&] { b = QV_ISP_Init(); }});
        ASSERT_EQ(a + b, -1) << "trial " << trial << ": " << a << " and " << b;
        ASSERT_TRUE(module_threads({2})) << "trial " << trial;
        ASSERT_EQ(sim::call_count("API_ISP_Init"), 1u) << "trial " << trial;
        end_trial(trial);
    }
}

// One Start starts the watcher, the other returns -1.
TEST_F(LifecycleStress, TwoStartsAtOnceStartOneWatcher) {
    for (int trial = 0; trial < kTrials; ++trial) {
        ASSERT_EQ(QV_ISP_Init(), 0);
        std::atomic<int> a{-2}, b{-2};
        at_once({[&] { a = QV_ISP_Start(); }, [&] { b = QV_ISP_Start(); }});
        ASSERT_EQ(a + b, -1) << "trial " << trial << ": " << a << " and " << b;
        ASSERT_TRUE(module_threads({3})) << "trial " << trial;
        end_trial(trial);
    }
}

// Exit waits for an Init beside it and then stops what it started, or comes first and the Init
// then brings the module up (a Start beside them may come before or after either); either way
// a module that is up is whole, one that is down has at most the watcher, and the final Exit
// leaves nothing.
TEST_F(LifecycleStress, ExitBesideInitLeavesAWholeModuleOrNone) {
    for (int trial = 0; trial < kTrials; ++trial) {
        std::atomic<int> init{-2};
        at_once({[&] { init = QV_ISP_Init(); }, [] { QV_ISP_Exit(); }, [] { QV_ISP_Start(); }});
        // Up (the run loop, the worker, perhaps the watcher) with the SDK running, or down.
        if (init == 0 && sim::state().isp_running) {
            ASSERT_TRUE(module_threads({2, 3})) << "trial " << trial;
            ASSERT_TRUE(stepped()) << "trial " << trial;
        } else {
            ASSERT_TRUE(module_threads({0, 1})) << "trial " << trial;
        }
        end_trial(trial);
    }
}

// Setters on host threads during Exit and the next Init never overlap the bring-up: the new
// baselines are the tuned ones, so contrast 128 restores the tuned table afterwards.
TEST_F(LifecycleStress, SettersDuringARestartLeaveTheTunedBaselines) {
    const sim::param_file::Tuning tuned = sim::param_file::sample_tuning();
    for (int trial = 0; trial < kTrials; ++trial) {
        ASSERT_EQ(QV_ISP_Init(), 0);
        ASSERT_TRUE(stepped());
        std::atomic<bool> restarted{false};
        {
            std::vector<std::jthread> setters;
            for (int t = 0; t < 4; ++t)
                setters.emplace_back([&, t] {
                    for (unsigned v = 0; !restarted.load(); ++v) {
                        QV_ISP_SetContrastAttr(255 - (v + t) % 64);
                        QV_ISP_SetSaturationAttr((v * 7 + t) % 64);
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                    }
                });
            ASSERT_EQ(QV_ISP_Exit(), 0);
            ASSERT_EQ(QV_ISP_Init(), 0);
            ASSERT_TRUE(stepped());
            restarted.store(true);
        }
        ASSERT_EQ(QV_ISP_SetContrastAttr(128), 0);
        const sim::State s = sim::state();
        ASSERT_EQ(std::memcmp(s.contrast.u08Table, tuned.contrast.u08Table, 12), 0)
            << "trial " << trial << ": the baseline captured was not the tuned table";
        end_trial(trial);
    }
}

// After a failed Init no run loop is coming: every setter waiting in the bring-up, or called
// after it, returns -1, none hangs.
TEST_F(LifecycleStress, SettersAroundAFailedInitAllReturn) {
    constexpr int kSetters = 14;
    for (int trial = 0; trial < kTrials; ++trial) {
        sim::fail("API_ISP_Init", 4);
        std::atomic<int> init{-2};
        std::atomic<int> refused{0};
        std::vector<std::function<void()>> bodies{[&] { init = QV_ISP_Init(); }};
        for (int t = 0; t < kSetters; ++t)
            bodies.emplace_back([&, t] {
                if (QV_ISP_SetBrightAttr(static_cast<unsigned>(t * 17)) == -1) refused.fetch_add(1);
            });
        at_once(bodies);
        ASSERT_EQ(init, -1);
        ASSERT_EQ(refused, kSetters) << "trial " << trial;
        end_trial(trial);
    }
}

// Twelve host threads call every operation with random values while another thread cycles
// Init, Start and Exit: no operation hangs, and no cycle leaves a thread behind.
TEST_F(LifecycleStress, HostThreadsOnEveryOperationBesideInitStartExitCycles) {
    constexpr int kHosts = 12;
    std::vector<const proof::Operation *> shared;
    for (const proof::Operation &op : proof::operations())
        if (!op.one_host_thread) shared.push_back(&op);
    std::atomic<bool> done{false};
    std::vector<std::jthread> hosts;
    for (int t = 0; t < kHosts; ++t)
        hosts.emplace_back([&, t] {
            proof::RandomArgs args(0x51ed27ull * static_cast<std::uint64_t>(t + 1));
            while (!done.load()) {
                shared[args.next() % shared.size()]->call(args);
                std::this_thread::sleep_for(std::chrono::microseconds(args.next() % 100));
            }
        });
    for (int cycle = 0; cycle < kTrials; ++cycle) {
        ASSERT_EQ(QV_ISP_Init(), 0) << "cycle " << cycle;
        ASSERT_EQ(QV_ISP_Start(), 0) << "cycle " << cycle;
        ASSERT_TRUE(stepped());
        ASSERT_EQ(QV_ISP_Exit(), 0);
        ASSERT_TRUE(test::eventually(
            [&] { return test::thread_count() == threads_before_ + kHosts; }))
            << "cycle " << cycle << ": " << test::thread_count() - threads_before_ - kHosts
            << " module threads after Exit";
    }
    done.store(true);
    for (std::jthread &host : hosts) host.join();
}

}  // namespace
}  // namespace ispctl
