// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulator's time: the module's timed wait and usleep() follow the time scale, the clock of
// record follows it across changes, and waits made by anything but the module keep real time.
// Virtual time: when it moves, in which order the threads due together go, that a thread blocked
// outside the simulator holds it, the calendar, pacing, and a whole module run that comes out the
// same twice with an exact number of ISP steps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adaptive/param_sets.h"
#include "common/stop_wait.h"
#include "platform/isp_sdk.h"
#include "sim/sensor.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class SimClock : public test::SimTest {};

TEST_F(SimClock, ModuleWaitsTakeAScaledShareOfTheirTime) {
    sim::set_time_scale(100);
    std::atomic<int> stop{0};
    const auto begin = steady_clock::now();
    EXPECT_TRUE(wait_unless_stopped(2000000, stop));  // 2 s asked for: 20 ms
    usleep(1000000);                                  // 1 s asked for: 10 ms
    const auto took = steady_clock::now() - begin;
    EXPECT_GE(took, milliseconds(30));
    EXPECT_LT(took, milliseconds(1500));
    ASSERT_EQ(sim::timed_waits().size(), 1u);
    EXPECT_EQ(sim::timed_waits()[0].requested_us, 2000000u) << "recorded unscaled";
}

// Scaled or not, raising the flag ends the wait.
TEST_F(SimClock, RaisingTheFlagEndsAScaledWait) {
    sim::set_time_scale(0.001);  // an hour becomes a thousand
    std::atomic<int> stop{0};
    std::atomic<bool> stopped{false};
    std::thread waiter([&] { stopped.store(!wait_unless_stopped(3600u * 1000000u, stop)); });
    ASSERT_TRUE(test::eventually([] { return sim::timed_waits().size() == 1; }));
    raise_stop(stop);
    waiter.join();
    EXPECT_TRUE(stopped.load());
}

// At scales far past any sensible one (the C++ interface takes any positive scale) nothing
// overflows: a wait at 1e-300 lasts until its flag is raised, and the clock of record at 1e300
// holds at its greatest value instead of wrapping.
TEST_F(SimClock, AnExtremeScaleNeitherOverflowsNorEndsAWaitEarly) {
    sim::set_time_scale(1e-300);
    std::atomic<int> stop{0};
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        wait_unless_stopped(20000, stop);
        returned.store(true);
    });
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_FALSE(returned.load()) << "a 20 ms wait at 1e-300 ended by itself";
    raise_stop(stop);
    waiter.join();
    sim::set_time_scale(1e300);
    const std::uint64_t t0 = sim::now_us();
    std::this_thread::sleep_for(milliseconds(1));
    EXPECT_EQ(sim::now_us(), UINT64_MAX);
    EXPECT_GE(sim::now_us(), t0);
    EXPECT_EQ(sim::now_ns(), UINT64_MAX);
}

// The clock of record runs at the scale in force and continues from where it was on a change.
TEST_F(SimClock, ClockOfRecordFollowsTheScale) {
    sim::set_time_scale(1000);
    const std::uint64_t t0 = sim::now_us();
    std::this_thread::sleep_for(milliseconds(20));  // 20 s of scaled time, at least
    const std::uint64_t t1 = sim::now_us();
    EXPECT_GE(t1 - t0, 20000000u);
    sim::set_time_scale(1);
    const std::uint64_t t2 = sim::now_us();
    EXPECT_GE(t2, t1);
    EXPECT_LT(t2 - t1, 1000000u) << "a change of scale does not jump";
    sim::reset();
    EXPECT_LT(sim::now_us(), 1000000u) << "reset starts the clock again";
}

// The C++ library's timed waits and sleeps, which the test and the tools use, keep real time.
TEST_F(SimClock, WaitsOutsideTheModuleKeepRealTime) {
    sim::set_time_scale(1000);
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    const auto begin = steady_clock::now();
    never.wait_for(lock, milliseconds(100), [] { return false; });
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_GE(steady_clock::now() - begin, milliseconds(200));
    EXPECT_TRUE(sim::timed_waits().empty());
}

// ---- Virtual time ----

class VirtualClock : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        sim::set_virtual_time(true);
    }
    void TearDown() override {
        test::SimTest::TearDown();
        sim::set_virtual_time(false);
    }
    // Waits (in real time, so the clock stands still) until n threads are known and waiting
    // besides this one.
    static bool all_waiting(std::size_t n) {
        return test::eventually([n] {
            const sim::VirtualThreads t = sim::virtual_threads();
            return t.known == n + 1 && t.waiting == n;
        });
    }
};

TEST_F(VirtualClock, StartsAtZeroAndJumpsStraightToTheDeadline) {
    EXPECT_EQ(sim::now_us(), 0u);
    const auto begin = steady_clock::now();
    sim::sleep_for(3600u * 1000000u);
    EXPECT_EQ(sim::now_us(), 3600u * 1000000u);
    EXPECT_LT(steady_clock::now() - begin, std::chrono::seconds(30)) << "an hour is not waited out";
    sim::sleep_until(1000);  // in the past: returns at once
    EXPECT_EQ(sim::now_us(), 3600u * 1000000u);
}

// Three threads due at the same instants go one at a time, in the order they were created, and
// each instant comes only after all of them have had their turn at the one before.
TEST_F(VirtualClock, ThreadsDueTogetherGoOneAtATimeInCreationOrder) {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, int>> turns;
    std::atomic<int> inside{0}, most_inside{0};
    std::vector<std::thread> threads;
    for (int id = 1; id <= 3; ++id) {
        threads.emplace_back([&, id] {
            for (std::uint64_t at = 1000; at <= 5000; at += 1000) {
                sim::sleep_until(at);
                const int now_inside = inside.fetch_add(1) + 1;
                most_inside.store(std::max(most_inside.load(), now_inside));
                std::this_thread::sleep_for(milliseconds(2));  // real time: the clock waits
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    turns.emplace_back(sim::now_us(), id);
                }
                inside.fetch_sub(1);
            }
        });
        ASSERT_TRUE(all_waiting(threads.size())) << "thread " << id;
    }
    sim::sleep_until(10000);
    for (std::thread &t : threads) t.join();
    std::vector<std::pair<std::uint64_t, int>> expected;
    for (std::uint64_t at = 1000; at <= 5000; at += 1000)
        for (int id = 1; id <= 3; ++id) expected.emplace_back(at, id);
    EXPECT_EQ(turns, expected);
    EXPECT_EQ(most_inside.load(), 1);
    EXPECT_EQ(sim::now_us(), 10000u);
}

// A known thread blocked outside the simulator counts as running: time waits for it to come back
// to a wait, and no deadline of another thread passes meanwhile.
TEST_F(VirtualClock, ThreadBlockedOutsideTheSimulatorHoldsTheClock) {
    std::atomic<bool> back{false};
    std::atomic<std::uint64_t> seen_while_blocked{0};
    std::thread blocked([&] {
        sim::sleep_for(1000);
        std::this_thread::sleep_for(milliseconds(200));  // a child process, a lock: real time
        seen_while_blocked.store(sim::now_us());
        back.store(true);
        sim::sleep_for(1000000);
    });
    ASSERT_TRUE(all_waiting(1));
    sim::sleep_for(2000);
    EXPECT_TRUE(back.load()) << "the clock reached 2000 us while a thread was still blocked";
    EXPECT_EQ(seen_while_blocked.load(), 1000u);
    EXPECT_EQ(sim::now_us(), 2000u);
    sim::sleep_for(1000000);
    blocked.join();
}

// The module's timed wait runs on the virtual clock, and raising the flag ends it at once even
// while the raising thread goes on running.
TEST_F(VirtualClock, ModuleWaitFollowsTheClockAndEndsOnRaise) {
    std::atomic<int> stop{0};
    std::atomic<int> result{-1};
    std::thread worker([&] {
        result.store(wait_unless_stopped(10u * 1000000u, stop) ? 1 : 0);  // whole: 1
        result.store(wait_unless_stopped(3600u * 1000000u, stop) ? 1 : 0);
    });
    ASSERT_TRUE(all_waiting(1));
    // Due together at 10 s: this thread was created first, so it goes first; the worker goes
    // once this thread waits again.
    sim::sleep_for(10u * 1000000u);
    EXPECT_EQ(result.load(), -1);
    sim::sleep_for(1);
    EXPECT_EQ(result.load(), 1);
    raise_stop(stop);
    worker.join();  // this thread is running all the while
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(sim::now_us(), 10u * 1000000u + 1);
}

// The hook runs once at each moment every thread waits, before time moves on, and sees what the
// threads did at that instant; it may read the clock.
TEST_F(VirtualClock, AdvanceHookRunsOnceAtEachQuietMomentBeforeTimeMoves) {
    std::mutex mutex;
    std::vector<std::string> seen;
    const auto note = [&](const char *who) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(std::string(who) + "@" + std::to_string(sim::now_us()));
    };
    sim::set_advance_hook([&] { note("quiet"); });
    std::thread worker([&] {
        sim::sleep_until(1000);
        note("worker");
        sim::sleep_until(3000);
        note("worker");
    });
    ASSERT_TRUE(all_waiting(1));
    sim::sleep_until(2000);
    note("main");
    sim::sleep_until(3000);
    note("main");
    sim::sleep_until(4000);
    worker.join();
    sim::set_advance_hook(nullptr);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"quiet@0", "worker@1000", "quiet@1000", "main@2000",
                                        "quiet@2000", "main@3000", "worker@3000", "quiet@3000"}));
}

// The hook runs on the thread that set it, and only while that thread waits in sleep_until: the
// moments at which it waits in a module's wait (usleep) pass without it.
TEST_F(VirtualClock, AdvanceHookRunsOnItsOwnerWhileItWaitsInSleepUntil) {
    std::vector<std::uint64_t> seen;  // this thread's alone
    const std::thread::id owner = std::this_thread::get_id();
    bool elsewhere = false;
    sim::set_advance_hook([&] {
        elsewhere = elsewhere || std::this_thread::get_id() != owner;
        seen.push_back(sim::now_us());
    });
    std::thread worker([] {
        sim::sleep_until(500);
        sim::sleep_until(2000);
    });
    ASSERT_TRUE(all_waiting(1));
    usleep(1000);            // 0 -> 500 -> 1000 without the hook
    sim::sleep_until(1500);  // the hook at 1000
    sim::sleep_until(3000);  // at 1500, and at 2000 once the worker has ended
    worker.join();
    sim::set_advance_hook(nullptr);
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{1000, 1500, 2000}));
}

// A thread born in virtual time holds the clock from its creation until it first meets it, however
// long the machine takes to run it there; one that ends first, or keeps away for a fifth of a second
// of real time, no longer does.
TEST_F(VirtualClock, NewbornHoldsTheClockUntilItsFirstContact) {
    std::atomic<std::uint64_t> first_seen{~std::uint64_t{0}}, woke_at{0};
    std::thread late([&] {
        std::this_thread::sleep_for(milliseconds(20));  // real time, before any contact
        first_seen.store(sim::now_us());
        sim::sleep_until(1000);
        woke_at.store(sim::now_us());
    });
    std::thread silent([] {});  // ends without a contact
    sim::sleep_until(2000);
    EXPECT_EQ(first_seen.load(), 0u) << "time moved before the newborn came";
    EXPECT_EQ(woke_at.load(), 1000u);
    late.join();
    silent.join();
    std::mutex mutex;
    std::condition_variable done;
    bool over = false;
    std::thread away([&] {  // keeps away until this thread's wait is over
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return over; });
    });
    sim::sleep_until(3000);
    EXPECT_EQ(sim::now_us(), 3000u);
    {
        std::lock_guard<std::mutex> lock(mutex);
        over = true;
    }
    done.notify_all();
    away.join();
}

// Only one thread goes at a time in virtual time: the thread turning it on keeps to one CPU, and
// so do the threads it creates meanwhile; it gets its CPUs back when virtual time ends.
TEST_F(VirtualClock, KeepsToOneCpuUntilItEnds) {
    sim::set_virtual_time(false);
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one CPU only";
    sim::set_virtual_time(true);
    cpu_set_t on, child;
    ASSERT_EQ(sched_getaffinity(0, sizeof on, &on), 0);
    std::thread([&] { sched_getaffinity(0, sizeof child, &child); }).join();
    EXPECT_EQ(CPU_COUNT(&on), 1);
    EXPECT_TRUE(CPU_EQUAL(&on, &child));
    sim::set_virtual_time(false);
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

// A platform call given a duration takes that much virtual time, its caller holding what it holds:
// a known thread waiting for a mutex the caller holds meanwhile lets time move, and gets the mutex
// when the call is over; a thread joining the caller waits for it the same way.
TEST_F(VirtualClock, ACallThatTakesTimeHoldsItsLocksForThatLong) {
    sim::set_call_duration("API_ISP_Run", 15000);
    std::mutex lock;  // the module's lock, say
    std::atomic<std::uint64_t> run_returned{0}, locked_at{0};
    std::thread runner([&] {
        std::lock_guard<std::mutex> hold(lock);
        API_ISP_Run();
        run_returned.store(sim::now_us());
    });
    ASSERT_TRUE(all_waiting(1));  // inside the call
    std::thread waiter([&] {
        sim::sleep_until(5000);
        std::lock_guard<std::mutex> hold(lock);
        locked_at.store(sim::now_us());
    });
    runner.join();
    waiter.join();
    EXPECT_EQ(run_returned.load(), 15000u);
    EXPECT_EQ(locked_at.load(), 15000u);
    EXPECT_EQ(sim::now_us(), 15000u);
    sim::set_call_duration("API_ISP_Run", 0);
    API_ISP_Run();
    EXPECT_EQ(sim::now_us(), 15000u) << "no duration: instantaneous";
}

TEST_F(VirtualClock, CalendarFollowsTheClockForKnownThreadsOnly) {
    const time_t start = time(nullptr);
    sim::sleep_for(std::uint64_t{90} * 60 * 1000000);
    EXPECT_EQ(time(nullptr), start + 90 * 60);
    time_t other = 0;
    std::thread([&] { other = time(nullptr); }).join();  // never waited: not known
    EXPECT_GT(std::abs(static_cast<double>(other - start)), 24.0 * 3600) << "real time";
    tm local{};
    ASSERT_NE(localtime_r(&start, &local), nullptr);
    EXPECT_EQ(local.tm_year, 126);
}

TEST_F(VirtualClock, PaceLimitsHowFastItRuns) {
    const auto begin = steady_clock::now();  // before the pace starts counting
    sim::set_virtual_time(true, 100);        // 100 virtual seconds per real one at most
    sim::sleep_for(2000000);
    EXPECT_GE(steady_clock::now() - begin, milliseconds(20));
    EXPECT_EQ(sim::now_us(), 2000000u);
}

TEST_F(VirtualClock, TurningItOffLetsAWaitFinishInRealTime) {
    std::thread sleeper([] { sim::sleep_for(50000); });
    ASSERT_TRUE(all_waiting(1));
    sim::set_virtual_time(false);
    sleeper.join();  // 50 ms of real time
    EXPECT_FALSE(sim::virtual_time());
    EXPECT_EQ(sim::virtual_threads().known, 0u);
}

// A whole run of the module in virtual time, in a fresh process: Init, Start, the sensor heating
// past the switching threshold (a load whose log entry goes through a real shell), then Exit after
// 12 s. Returns what the simulator saw, as text.
std::string module_run_in_a_child() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        sim::reset();
        sim::set_picture_size(1920, 1080);
        sim::redirect_shell_path(adaptive::hex_log_path(), "/dev/null");
        sim::set_virtual_time(true);
        std::ostringstream out;
        out << "init " << QV_ISP_Init() << " start " << QV_ISP_Start() << "\n";
        sim::sleep_until(3000000);
        sim::with_state([](sim::State &s) { s.sensor_temperature = 95; });
        sim::sleep_until(12000000);
        out << "exit " << QV_ISP_Exit() << " at " << sim::now_us() << "\n";
        for (const sim::Call &call : sim::journal()) {
            out << call.thread << " " << call.fn;
            for (long long arg : call.args) out << " " << arg;
            out << " = " << call.result << " | " << call.text << "\n";
        }
        for (const sim::TimedWait &wait : sim::timed_waits())
            out << "wait " << wait.thread << " " << wait.requested_us << "\n";
        const std::string text = out.str();
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(pipe_fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

std::size_t lines_with(const std::string &text, const std::string &needle) {
    std::size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) n += line.find(needle) != std::string::npos;
    return n;
}

TEST(VirtualModuleRun, SameJournalTwiceAndExactlyOneStepPerPeriod) {
    const std::string first = module_run_in_a_child();
    const std::string second = module_run_in_a_child();
    ASSERT_NE(first.find("init 0 start 0\nexit 0 at 12000000\n"), std::string::npos)
        << first.substr(0, 200);
    EXPECT_EQ(first, second);
    // 12 s at one step per 20 ms: steps at 0, 20 ms, ... 11.98 s; at 12 s Exit goes first.
    EXPECT_EQ(lines_with(first, " API_ISP_Run "), 600u);
    // The adaptive worker's cycles at 0 s to 11 s, and one switch to the high-temperature set.
    EXPECT_EQ(lines_with(first, " QV_GET_ChangeResolutionFlag "), 12u);
    EXPECT_EQ(lines_with(first, " QV_ISP_LoadDayHighTMPCfg "), 1u);
    // Two AE reads per adaptive cycle and the watcher's one sample, at 10 s (at 12 s the driver,
    // created first, goes first and stops it).
    EXPECT_EQ(lines_with(first, " API_ISP_GetAeInfo "), 2 * 12u + 1);
}

}  // namespace
}  // namespace ispctl
