// The simulator's time: the module's timed wait and usleep() follow the time scale, the clock of
// record follows it across changes, and waits made by anything but the module keep real time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/stop_wait.h"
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
    usleep(1000000);                                   // 1 s asked for: 10 ms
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

}  // namespace
}  // namespace ispctl
