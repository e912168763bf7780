// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The gate that the setters pass through and a bring-up closes: a closing waits for the threads
// inside and for nothing else, no thread enters a closed gate, a thread inside passes again at
// once and counts once, a paused thread is not waited for and comes back only once the gate is
// open (at once when it closed the gate itself), and a forked child keeps only its own pass.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "common/gate.h"
#include "tests/support/fixture.h"
#include "tests/support/watchdog.h"

namespace ispctl {
namespace {

using std::chrono::seconds;

// The keeper's lock, which closing and opening name; the keepers here need no exclusion.
Mutex gKeeper;

// A thread inside the gate until released.
class Inside {
public:
    explicit Inside(Gate &gate)
        : thread_([this, &gate] {
              Gate::Pass pass(gate);
              entered_.store(pass.enter() ? 1 : 0);
              test::eventually([this] { return released_.load(); }, seconds(60));
              leaving_.store(true);
          }) {}
    ~Inside() { release(); }
    Inside(const Inside &) = delete;
    Inside &operator=(const Inside &) = delete;
    bool entered() const {
        test::eventually([this] { return entered_.load() != -1; });
        return entered_.load() == 1;
    }
    void release() { released_.store(true); }
    // Set just before its pass ends.
    bool leaving() const { return leaving_.load(); }

private:
    std::atomic<int> entered_{-1};
    std::atomic<bool> released_{false}, leaving_{false};
    std::jthread thread_;
};

TEST(Gate, ClosingWaitsForTheThreadInsideAndKeepsNewOnesOut) {
    const test::Watchdog watchdog(seconds(60));
    Gate gate;
    Inside a(gate);
    ASSERT_TRUE(a.entered());
    EXPECT_EQ(gate.threads_inside(), 1);
    std::atomic<bool> closed_after_a_left{false};
    std::jthread keeper([&] {
        gate.close_and_wait(gKeeper);
        closed_after_a_left.store(a.leaving());
    });
    ASSERT_TRUE(test::eventually([&] { return gate.closed(); }));
    {
        Gate::Pass late(gate);
        EXPECT_FALSE(late.enter()) << "entered a closed gate";
        EXPECT_FALSE(gate.inside());
    }
    a.release();
    keeper.join();
    EXPECT_TRUE(closed_after_a_left.load()) << "the closing returned while a thread was inside";
    EXPECT_EQ(gate.threads_inside(), 0);
    gate.open(gKeeper);
    Gate::Pass after(gate);
    EXPECT_TRUE(after.enter());
    EXPECT_TRUE(gate.inside());
}

// One setter called from inside another: the inner pass enters a closed gate at once and does not
// count again, so the keeper waits for the outer pass alone, and leaving the inner one lets no
// keeper through.
TEST(Gate, AThreadInsidePassesAgainAndCountsOnce) {
    const test::Watchdog watchdog(seconds(60));
    Gate gate;
    std::optional<Gate::Pass> outer;
    outer.emplace(gate);
    ASSERT_TRUE(outer->enter());
    std::atomic<bool> closed{false};
    std::jthread keeper([&] {
        gate.close_and_wait(gKeeper);
        closed.store(true);
    });
    ASSERT_TRUE(test::eventually([&] { return gate.closed(); }));
    {
        Gate::Pass inner(gate);
        EXPECT_TRUE(inner.enter()) << "a thread inside was kept out by a closed gate";
        EXPECT_EQ(gate.threads_inside(), 1);
    }
    EXPECT_EQ(gate.threads_inside(), 1) << "the inner pass's end let the outer one out";
    EXPECT_FALSE(closed.load());
    {
        Gate other;
        Gate::Pass elsewhere(other);
        EXPECT_TRUE(elsewhere.enter()) << "a pass of one gate is no pass of another";
        EXPECT_EQ(other.threads_inside(), 1);
    }
    outer.reset();
    keeper.join();
    EXPECT_TRUE(closed.load());
    EXPECT_EQ(gate.threads_inside(), 0);
}

// A thread inside calls something that waits for the keeper (a lifecycle call from a setter's
// callback): while paused it is not waited for, and it counts again only once the gate is open.
TEST(Gate, APausedThreadIsNotWaitedForAndComesBackOnceOpen) {
    const test::Watchdog watchdog(seconds(60));
    Gate gate;
    std::atomic<bool> paused{false}, closed{false}, resuming{false}, opened{false}, back{false};
    std::atomic<bool> back_after_open{false};
    std::jthread setter([&] {
        Gate::Pass pass(gate);
        ASSERT_TRUE(pass.enter());
        {
            const Gate::Pause pause(gate);
            EXPECT_FALSE(gate.inside());
            paused.store(true);
            test::eventually([&] { return closed.load(); }, seconds(60));
            resuming.store(true);
        }
        back_after_open.store(opened.load());
        back.store(true);
        EXPECT_TRUE(gate.inside());
    });
    ASSERT_TRUE(test::eventually([&] { return paused.load(); }));
    gate.close_and_wait(gKeeper);  // returns although the setter's pass has not ended
    EXPECT_EQ(gate.threads_inside(), 0);
    closed.store(true);
    ASSERT_TRUE(test::eventually([&] { return resuming.load(); }));
    // The setter now waits for the gate to open: it does not come back meanwhile.
    EXPECT_FALSE(test::eventually([&] { return back.load(); }, std::chrono::milliseconds(200)));
    opened.store(true);
    gate.open(gKeeper);
    setter.join();
    EXPECT_TRUE(back_after_open.load()) << "the paused thread came back into a closed gate";
    EXPECT_EQ(gate.threads_inside(), 0);
}

// A thread that closed the gate itself, while inside and paused (a bring-up inside a lifecycle
// call of its own), comes back at once instead of waiting for itself; a closing by a thread that
// counts as inside does not wait for itself either.
TEST(Gate, TheKeeperNeverWaitsForItself) {
    const test::Watchdog watchdog(seconds(60));
    Gate gate;
    Gate::Pass pass(gate);
    ASSERT_TRUE(pass.enter());
    {
        const Gate::Pause pause(gate);
        gate.close_and_wait(gKeeper);
    }
    EXPECT_TRUE(gate.inside());
    EXPECT_EQ(gate.threads_inside(), 1);
    gate.open(gKeeper);
    gate.close_and_wait(gKeeper);
    EXPECT_EQ(gate.threads_inside(), 1);
    gate.open(gKeeper);
}

// Threads pass in and out as fast as they can while a keeper closes and opens the gate again and
// again, keeping it closed a moment each time: no thread is ever inside while the keeper holds the
// gate closed (each one looks, from inside, whether the keeper says so).
// A keeper that is inside itself, not paused, waits for the other threads inside and returns once
// the last of them has left: its own pass is the one left counting.
TEST(Gate, AKeeperInsideWaitsOnlyForTheOthers) {
    const test::Watchdog watchdog(seconds(60));
    Gate gate;
    Inside a(gate);
    ASSERT_TRUE(a.entered());
    std::atomic<bool> closed{false};
    std::atomic<bool> closed_after_a_left{false};
    std::jthread keeper([&] {
        Gate::Pass own(gate);
        if (!own.enter()) return;
        gate.close_and_wait(gKeeper);
        closed_after_a_left.store(a.leaving());
        closed.store(true);
        gate.open(gKeeper);
    });
    ASSERT_TRUE(test::eventually([&] { return gate.closed(); }));
    a.release();
    EXPECT_TRUE(test::eventually([&] { return closed.load(); })) << "the keeper still waits";
    keeper.join();
    EXPECT_TRUE(closed_after_a_left.load());
    EXPECT_EQ(gate.threads_inside(), 0);
}

TEST(Gate, NoThreadIsInsideWhileTheKeeperHoldsTheGateClosed) {
    const test::Watchdog watchdog(seconds(120));
    Gate gate;
    std::atomic<bool> held_closed{false}, done{false};
    std::atomic<long> passes{0}, attempts{0}, inside_while_closed{0};
    std::vector<std::jthread> setters;
    for (int t = 0; t < 4; ++t)
        setters.emplace_back([&] {
            while (!done.load()) {
                attempts.fetch_add(1);
                Gate::Pass pass(gate);
                if (!pass.enter()) continue;
                if (held_closed.load()) inside_while_closed.fetch_add(1);
                Gate::Pass nested(gate);
                EXPECT_TRUE(nested.enter());
                passes.fetch_add(1);
            }
        });
    for (int round = 0; round < 2000; ++round) {
        gate.close_and_wait(gKeeper);
        held_closed.store(true);
        // Closed until the setters have tried a few more times.
        const long tried = attempts.load();
        while (attempts.load() < tried + 8) std::this_thread::yield();
        held_closed.store(false);
        gate.open(gKeeper);
    }
    done.store(true);
    setters.clear();
    EXPECT_EQ(inside_while_closed.load(), 0);
    EXPECT_GT(passes.load(), 0);
    EXPECT_EQ(gate.threads_inside(), 0);
}

// In a child forked while another thread was inside and a keeper was closing, only the calling
// thread's own pass counts and the gate is open: the parent's threads do not exist there.
TEST(Gate, AForkedChildKeepsOnlyItsOwnPass) {
    const test::Watchdog watchdog(seconds(60));
    for (const bool own_pass : {false, true}) {
        Gate gate;
        Inside other(gate);
        ASSERT_TRUE(other.entered());
        std::optional<Gate::Pass> pass;
        pass.emplace(gate);
        if (own_pass) {
            ASSERT_TRUE(pass->enter());
        }
        std::jthread keeper([&] { gate.close_and_wait(gKeeper); });
        ASSERT_TRUE(test::eventually([&] { return gate.closed(); }));
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            gate.reset_in_child();
            if (gate.closed()) std::_Exit(1);
            if (gate.threads_inside() != (own_pass ? 1 : 0)) std::_Exit(2);
            Gate::Pass child(gate);
            if (!child.enter()) std::_Exit(3);
            std::_Exit(0);
        }
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "own pass " << own_pass << ": check " << WEXITSTATUS(status)
            << " failed in the child";
        pass.reset();
        other.release();
        keeper.join();
    }
}

}  // namespace
}  // namespace ispctl
