// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Module threads that Exit stops and joins, and the timed wait on a stop flag they wait with.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/stop_wait.h"
#include "common/worker.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

std::atomic<int> g_stop{0};
// The lock the workers' owner starts and stops them under.
Mutex g_owner;

// Sleeps an hour unless stopped; counts how it ended.
std::atomic<int> g_stopped_early{0};
void *sleepy_body(void *arg) {
    const auto &stop = *static_cast<std::atomic<int> *>(arg);
    if (!wait_unless_stopped(3600u * 1000000u, stop)) g_stopped_early.store(1);
    return nullptr;
}

void *quick_body(void *) { return nullptr; }

TEST(Worker, StopEndsALongSleepPromptly) {
    const MutexLock owner(g_owner);
    Worker worker(g_stop);
    ASSERT_EQ(worker.start(g_owner, sleepy_body, &g_stop), 0);
    EXPECT_TRUE(worker.running());
    const auto begin = std::chrono::steady_clock::now();
    worker.stop_and_join(g_owner);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_EQ(g_stopped_early.load(), 1);
    EXPECT_FALSE(worker.running());
    worker.stop_and_join(g_owner);  // a second stop waits for nothing
}

TEST(Worker, ReportsABodyThatEndedByItselfAndCanStartAgain) {
    const MutexLock owner(g_owner);
    Worker worker(g_stop);
    ASSERT_EQ(worker.start(g_owner, quick_body, nullptr), 0);
    EXPECT_TRUE(test::eventually([&] { return worker.finished(); }));
    EXPECT_TRUE(worker.running()) << "still to be joined";
    worker.stop_and_join(g_owner);
    EXPECT_FALSE(worker.finished());
    ASSERT_EQ(worker.start(g_owner, sleepy_body, &g_stop), 0);
    EXPECT_EQ(g_stop.load(), 0) << "start clears the stop flag";
    EXPECT_FALSE(worker.finished());
    worker.stop_and_join(g_owner);
}

// A body may call back into the module first thing (a host callback on a module thread): the
// worker already knows it is on its own thread.
std::atomic<int> g_self_stop{0};
Worker g_self_checked(g_self_stop);
std::atomic<int> g_on_own_thread{-1};
void *self_checking_body(void *) {
    g_on_own_thread.store(g_self_checked.on_this_thread() ? 1 : 0);
    return nullptr;
}

TEST(Worker, KnowsItsOwnThreadFromTheBodysFirstStatement) {
    const MutexLock owner(g_owner);
    Worker &worker = g_self_checked;
    for (int i = 0; i < 200; ++i) {
        g_on_own_thread.store(-1);
        ASSERT_EQ(worker.start(g_owner, self_checking_body, nullptr), 0);
        ASSERT_TRUE(test::eventually([] { return g_on_own_thread.load() != -1; }));
        EXPECT_EQ(g_on_own_thread.load(), 1) << "start " << i;
        EXPECT_FALSE(worker.on_this_thread()) << "not on the starting thread";
        worker.stop_and_join(g_owner);
    }
}

// The whole time in one wait: the simulator sees a single wait of the time asked for.
TEST(WaitUnlessStopped, WaitsTheWholeTimeInOneWaitWhenNotStopped) {
    sim::reset();
    std::atomic<int> stop{0};
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_unless_stopped(250000, stop));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(250));
    const std::vector<sim::TimedWait> waits = sim::timed_waits();
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].requested_us, 250000u);
    EXPECT_EQ(waits[0].thread, sim::thread_number());
}

TEST(WaitUnlessStopped, RaisedFlagReturnsAtOnceWithoutWaiting) {
    sim::reset();
    std::atomic<int> stop{0};
    raise_stop(stop);
    EXPECT_EQ(stop.load(), 1);
    EXPECT_FALSE(wait_unless_stopped(3600u * 1000000u, stop));
    EXPECT_TRUE(sim::timed_waits().empty());
}

// Several threads waiting on one flag all end when it is raised, whatever they asked for.
TEST(WaitUnlessStopped, RaiseEndsEveryWaiterOfTheFlag) {
    sim::reset();
    std::atomic<int> stop{0};
    std::atomic<int> ended_early{0};
    std::vector<std::thread> waiters;
    for (std::uint32_t us : {1000000u, 60u * 1000000u, 3600u * 1000000u})
        waiters.emplace_back([&, us] {
            if (!wait_unless_stopped(us, stop)) ended_early.fetch_add(1);
        });
    ASSERT_TRUE(test::eventually([] { return sim::timed_waits().size() == 3; }));
    raise_stop(stop);
    for (std::thread &t : waiters) t.join();
    EXPECT_EQ(ended_early.load(), 3);
}

}  // namespace
}  // namespace ispctl
