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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <tuple>
#include <vector>

#include "operations/operation_table.h"
#include "pipeline/lifecycle.h"
#include "sim/param_file.h"
#include "tests/stress/footprint.h"
#include "tests/support/fixture.h"
#include "tests/support/watchdog.h"

namespace ispctl {
namespace {

using test::at_once;
using test::Watchdog;

constexpr int kTrials = 200;
constexpr double kTimeScale = 50;  // a step every 0.4 ms, the worker's sleep slices 2 ms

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
        test::restart_sim(kTimeScale);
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
        test::restart_sim(kTimeScale);
    }
    static bool stepped() {
        return test::eventually([] { return sim::call_count("API_ISP_Run") > 0; });
    }

    FailuresToStderr echo_;
    test::SilencedStdout quiet_;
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
    std::vector<const operations::Operation *> shared;
    for (const operations::Operation &op : operations::operations())
        if (!op.one_host_thread) shared.push_back(&op);
    std::atomic<bool> done{false};
    std::vector<std::jthread> hosts;
    for (int t = 0; t < kHosts; ++t)
        hosts.emplace_back([&, t] {
            operations::RandomArgs args(0x51ed27ull * static_cast<std::uint64_t>(t + 1));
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
        ASSERT_TRUE(test::eventually([&] {
            return test::thread_count() == threads_before_ + kHosts;
        })) << "cycle "
            << cycle << ": " << test::thread_count() - threads_before_ - kHosts
            << " module threads after Exit";
    }
    done.store(true);
    for (std::jthread &host : hosts) host.join();
}

// ---- Host callbacks that call a lifecycle call ----

// A host service the module calls, and on which threads its callback calls back: the test's own
// (the host thread inside Init, Start, Exit, a setter or get_config) or the module's threads.
enum class Where { HostThread, ModuleThreads };
struct Callback {
    const char *service;
    Where where;
};
// Every host service the session below makes the module call, on each kind of thread it calls
// it from (QV_SYSERROR is left out: only a failing thread creation reaches it).
constexpr Callback kCallbacks[] = {
    {"GetSysInfo", Where::HostThread},
    {"LogTrace", Where::HostThread},
    {"QV_SYSLOG", Where::HostThread},
    {"QV_LOCAL_GetDayOrNight", Where::HostThread},
    {"QV_SET_LoadISPHexFileType", Where::HostThread},
    {"GetSysInfo", Where::ModuleThreads},
    {"LogTrace", Where::ModuleThreads},
    {"QV_GET_IRCUT_VALUE", Where::ModuleThreads},
    {"QV_LOCAL_GetDayNightStatus", Where::ModuleThreads},
    {"QV_GET_ChangeResolutionFlag", Where::ModuleThreads},
    {"QV_SET_ChangeResolutionFlag", Where::ModuleThreads},
    {"QV_GET_LoadISPHexFileType", Where::ModuleThreads},
    {"QV_ISP_LoadDayHighTMPCfg", Where::ModuleThreads},
};

enum class Lifecycle { Init, Start, Exit };
constexpr const char *kLifecycleNames[] = {"Init", "Start", "Exit"};

int call_lifecycle(Lifecycle call) {
    switch (call) {
    case Lifecycle::Init:
        return QV_ISP_Init();
    case Lifecycle::Start:
        return QV_ISP_Start();
    case Lifecycle::Exit:
        return QV_ISP_Exit();
    }
    return -2;
}

class HostCallbacks : public LifecycleStress,
                      public ::testing::WithParamInterface<std::tuple<Callback, Lifecycle>> {};

// Every call of the service (one made from inside the callback's own lifecycle call aside) calls
// the lifecycle call, through a session that reaches every thread: bring-up, Start, a sync with
// the automatic wide-dynamic-range level, get_config without SysInfo, the run loop's reset, the
// adaptive worker's switch and reload, the watcher's samples, then Exit. Nothing deadlocks (the
// watchdog), Exit returns 0, an Init or Start made inside a lifecycle call returns -1; afterwards
// the module comes up and goes down as ever.
TEST_P(HostCallbacks, CallingALifecycleCallNeverDeadlocks) {
    const auto [callback, call] = GetParam();
    const std::thread::id host = std::this_thread::get_id();
    std::atomic<int> fired{0};
    sim::set_call_callback(callback.service, [&, callback = callback, call = call] {
        if ((std::this_thread::get_id() == host) != (callback.where == Where::HostThread)) return;
        static thread_local bool inside = false;
        if (inside) return;
        inside = true;
        const bool in_lifecycle_call = gIspLifecycle.own_call() != nullptr;
        const int rc = call_lifecycle(call);
        inside = false;
        fired.fetch_add(1);
        if (call == Lifecycle::Exit) {
            EXPECT_EQ(rc, 0);
        } else if (in_lifecycle_call) {
            EXPECT_EQ(rc, -1);
        }
    });
    sim::with_state([](sim::State &s) {
        s.sensor_temperature = 90;
        s.change_resolution_flag = 1;
    });
    sim::set_sysinfo_u8(1323, 0);  // the automatic level reads the IR-cut state
    sim::script("API_ISP_Run", {1, 1, 1, 1, 1, 1});
    sim::script("API_ISP_DetectPicSize", {1, 1, 1, 1, 1, 1});  // the run loop resets and logs
    QV_ISP_Init();
    QV_ISP_Start();
    QV_SyncImageParam();
    sim::set_sysinfo_present(false);
    get_config();  // reported with QV_SYSLOG
    sim::set_sysinfo_present(true);
    ASSERT_TRUE(test::eventually([&] { return fired.load() > 0; }))
        << callback.service << " was not called on the threads of the case";
    QV_ISP_Exit();
    sim::set_call_callback(callback.service, nullptr);
    end_trial(0);
    ASSERT_EQ(QV_ISP_Init(), 0);
    ASSERT_TRUE(stepped());
    end_trial(1);
}

std::string callback_case_name(const ::testing::TestParamInfo<HostCallbacks::ParamType> &info) {
    const Callback &callback = std::get<0>(info.param);
    return std::string(callback.service) +
           (callback.where == Where::HostThread ? "_OnTheHostThread_" : "_OnAModuleThread_") +
           kLifecycleNames[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Table, HostCallbacks,
                         ::testing::Combine(::testing::ValuesIn(kCallbacks),
                                            ::testing::Values(Lifecycle::Init, Lifecycle::Start,
                                                              Lifecycle::Exit)),
                         callback_case_name);

}  // namespace
}  // namespace ispctl
