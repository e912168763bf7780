// Module threads that Exit stops and joins, and the sliced sleep they wait with.
#include <gtest/gtest.h>

#include <chrono>

#include "common/worker.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

std::atomic<int> g_stop{0};

// Sleeps an hour unless stopped; counts how it ended.
std::atomic<int> g_stopped_early{0};
void *sleepy_body(void *arg) {
    const auto &stop = *static_cast<std::atomic<int> *>(arg);
    if (!sleep_unless_stopped(3600u * 1000000u, stop)) g_stopped_early.store(1);
    return nullptr;
}

void *quick_body(void *) { return nullptr; }

TEST(Worker, StopEndsALongSleepPromptly) {
    Worker worker(g_stop);
    ASSERT_EQ(worker.start(sleepy_body, &g_stop), 0);
    EXPECT_TRUE(worker.running());
    const auto begin = std::chrono::steady_clock::now();
    worker.stop_and_join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_EQ(g_stopped_early.load(), 1);
    EXPECT_FALSE(worker.running());
    worker.stop_and_join();  // a second stop waits for nothing
}

TEST(Worker, ReportsABodyThatEndedByItselfAndCanStartAgain) {
    Worker worker(g_stop);
    ASSERT_EQ(worker.start(quick_body, nullptr), 0);
    EXPECT_TRUE(test::eventually([&] { return worker.finished(); }));
    EXPECT_TRUE(worker.running()) << "still to be joined";
    worker.stop_and_join();
    EXPECT_FALSE(worker.finished());
    ASSERT_EQ(worker.start(sleepy_body, &g_stop), 0);
    EXPECT_EQ(g_stop.load(), 0) << "start clears the stop flag";
    EXPECT_FALSE(worker.finished());
    worker.stop_and_join();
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
    Worker &worker = g_self_checked;
    for (int i = 0; i < 200; ++i) {
        g_on_own_thread.store(-1);
        ASSERT_EQ(worker.start(self_checking_body, nullptr), 0);
        ASSERT_TRUE(test::eventually([] { return g_on_own_thread.load() != -1; }));
        EXPECT_EQ(g_on_own_thread.load(), 1) << "start " << i;
        EXPECT_FALSE(worker.on_this_thread()) << "not on the starting thread";
        worker.stop_and_join();
    }
}

TEST(SleepUnlessStopped, SleepsTheWholeTimeWhenNotStopped) {
    std::atomic<int> stop{0};
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(sleep_unless_stopped(250000, stop));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(250));
    stop.store(1);
    EXPECT_FALSE(sleep_unless_stopped(250000, stop));
}

}  // namespace
}  // namespace ispctl
