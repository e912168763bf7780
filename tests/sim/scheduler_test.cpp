// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The virtual clock's ordering rules, driven on a clock of the test's own (sim/scheduler.h), with
// no thread and no C library call in between: who goes next, how a newborn holds the turn, what a
// wake-up does to a wait, and whom a hand-off of the turn wakes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "sim/scheduler.h"

namespace ispctl {
namespace {

namespace sched = sim::sched;
using sched::kNever;

// A known thread as a case describes it.
struct Thread {
    long tid = 0;
    bool waiting = true;
    std::uint64_t deadline = 0;
    bool lock_bound = false;   // running, on its way to the module's lock in a replay
    bool in_lock_pin = false;  // waiting in a held call under the module's lock
    bool woken = false;
    bool tool_wait = false;
};

// A clock of the test's own and the known threads on it.
class TestClock {
public:
    TestClock() { clock_->process_id = 100; }

    sched::Participant &add(const Thread &t) {
        sched::Clock &c = *clock_;
        sched::Participant &p = participants_[c.thread_count];
        p.registered = true;
        p.tid = t.tid;
        p.waiting = t.waiting;
        p.deadline = t.deadline;
        p.lock_bound = t.lock_bound;
        p.in_lock_pin = t.in_lock_pin;
        p.woken = t.woken;
        p.tool_wait = t.tool_wait;
        p.turn = &c.turn_words[c.thread_count];
        c.threads[c.thread_count++] = &p;
        return p;
    }
    void add_all(const std::vector<Thread> &threads) {
        for (const Thread &t : threads) add(t);
    }
    sched::Participant &at(std::size_t i) { return participants_[i]; }

    // Large (it holds the recorded waits): on the heap.
    std::unique_ptr<sched::Clock> clock_ = std::make_unique<sched::Clock>();
    std::array<sched::Participant, 8> participants_;
};

// Of the waiting threads, only the one due first may go: earliest deadline, then the one created
// first (allowing for the kernel's ids wrapping), and none while a known thread runs, unless that
// one is only on its way to a lock another holds in a held call of a replay.
TEST(Scheduler, OnlyTheFirstDueOfTheWaitingThreadsGoes) {
    struct Case {
        const char *what;
        long process_id;
        std::vector<Thread> threads;
        int first;  // index of the one that may go, -1: none
    };
    const Case cases[] = {
        {"earliest deadline, whatever the order of creation",
         100,
         {{102, true, 2000}, {103, true, 1000}, {101, true, 3000}},
         1},
        {"due together: the one created first",
         100,
         {{102, true, 1000}, {101, true, 1000}, {103, true, 1000}},
         1},
        {"ids wrapped: one below the process's id is younger",
         30000,
         {{5, true, 1000}, {30010, true, 1000}, {7, true, 1000}},
         1},
        {"both wrapped: the lower id is older", 30000, {{9, true, 1000}, {7, true, 1000}}, 1},
        {"a running thread holds every other",
         100,
         {{101, false, 0}, {102, true, 1000}, {103, true, 2000}},
         -1},
        {"on its way to the lock, it does not hold the call that holds the lock",
         100,
         {{101, false, 0, true}, {102, true, 5000, false, true}},
         1},
        {"on its way to the lock with no held call, it holds",
         100,
         {{101, false, 0, true}, {102, true, 5000}},
         -1},
        {"a wait only a wake-up ends comes after any deadline",
         100,
         {{101, true, kNever}, {102, true, 5000}},
         1},
    };
    for (const Case &k : cases) {
        TestClock s;
        s.clock_->process_id = k.process_id;
        s.add_all(k.threads);
        for (std::size_t i = 0; i < k.threads.size(); ++i) {
            if (!k.threads[i].waiting) continue;
            EXPECT_EQ(sched::first_of_known_locked(*s.clock_, s.at(i)),
                      static_cast<int>(i) == k.first)
                << k.what << ": thread " << i;
        }
    }
}

// A thread born while virtual time is on holds the turn of the first due until it meets the
// clock or has kept away too long; the waiter learns when the earliest will be given up, and one
// given up is forgotten for good.
TEST(Scheduler, NewbornHoldsTheTurnUntilItsPatienceRunsOut) {
    using std::chrono::duration_cast;
    using std::chrono::nanoseconds;
    const std::int64_t patience = duration_cast<nanoseconds>(sched::kNewbornPatience).count();
    TestClock s;
    sched::Clock &c = *s.clock_;
    sched::Participant &due = s.add({101, true, 1000});
    sched::Participant &later = s.add({102, true, 2000});
    const std::int64_t now = sched::real_monotonic_ns();
    sched::Newborn &early = c.newborns[5], &recent = c.newborns[2];
    early.pending = recent.pending = true;
    early.born_real_ns = now - patience / 4;
    recent.born_real_ns = now;

    bool held = false;
    std::chrono::steady_clock::time_point until{};
    EXPECT_FALSE(sched::first_due_locked(c, later, &held, &until));
    EXPECT_FALSE(held) << "not first anyway: no newborn holds it";
    EXPECT_FALSE(sched::first_due_locked(c, due, &held, &until));
    EXPECT_TRUE(held);
    EXPECT_NEAR(static_cast<double>(until.time_since_epoch().count()),
                static_cast<double>(early.born_real_ns + patience), 1e3)
        << "woken when the earliest newborn is given up";

    early.born_real_ns -= patience;  // kept away too long
    EXPECT_FALSE(sched::first_due_locked(c, due, &held, &until)) << "the recent one still holds it";
    EXPECT_FALSE(early.pending) << "given up for good";
    recent.pending = false;  // met the clock
    EXPECT_TRUE(sched::first_due_locked(c, due, &held, &until));
    EXPECT_FALSE(held);
}

// A wake-up of a word: a wait that only a wake-up ends becomes due now and takes its turn; a
// stop flag's timed wait ends at once, or, while calls take time, goes in turn now; a wait on
// another word is left as it was.
TEST(Scheduler, WakeUpMakesAWaitDueNowOrEndsIt) {
    struct Case {
        const char *what;
        bool timed_calls;
        std::uint64_t deadline;
        std::uint64_t deadline_after;
        bool woken, woken_in_turn;
    };
    const Case cases[] = {
        {"untimed wait: due now", false, kNever, 7000, false, false},
        {"untimed wait, calls take time: due now", true, kNever, 7000, false, false},
        {"timed wait: ends at once", false, 9000, 9000, true, false},
        {"timed wait, calls take time: goes in turn, now", true, 9000, 7000, false, true},
    };
    const bool timed_calls_before = sched::g_timed_calls.load();
    int word = 0, other_word = 0;
    for (const Case &k : cases) {
        TestClock s;
        s.clock_->virtual_us = 7000;
        sched::Participant &waiter = s.add({102, true, k.deadline});
        sched::Participant &bystander = s.add({101, true, 8000});
        waiter.word = &word;
        bystander.word = &other_word;
        sched::g_timed_calls.store(k.timed_calls);
        sched::wake_waiters_locked(*s.clock_, &word);
        EXPECT_EQ(waiter.deadline, k.deadline_after) << k.what;
        EXPECT_EQ(waiter.woken, k.woken) << k.what;
        EXPECT_EQ(waiter.woken_in_turn, k.woken_in_turn) << k.what;
        EXPECT_EQ(bystander.deadline, 8000u) << k.what;
        EXPECT_FALSE(bystander.woken || bystander.woken_in_turn) << k.what;
        if (k.deadline_after == 7000) {
            EXPECT_TRUE(sched::first_of_known_locked(*s.clock_, waiter))
                << k.what << ": due now, it goes before the bystander created before it";
        }
    }
    sched::g_timed_calls.store(timed_calls_before);
}

// A hand-off of the turn wakes the first due alone, each waiter whose wait has ended, and the
// hook's owner when asked to run the hook; while the hook runs, only the ended ones.
TEST(Scheduler, HandOffWakesOnlyThoseThatMayGo) {
    struct Case {
        const char *what;
        std::vector<Thread> threads;
        std::set<std::size_t> woken;
        int hook_owner = -1;
        bool hook_wanted = false, hook_running = false, tool_waits_ended = false;
    };
    const Case cases[] = {
        {"the first due alone, not every waiter",
         {{101, true, 2000}, {102, true, 1000}, {103, true, 3000}},
         {1}},
        {"none while a known thread runs", {{101, false, 0}, {102, true, 1000}}, {}},
        {"a woken wait as well as the first due",
         {{101, true, 1000}, {102, true, 5000, false, false, true}},
         {0, 1}},
        {"while the hook runs, only the woken",
         {{101, true, 1000}, {102, true, 5000, false, false, true}},
         {1},
         -1,
         false,
         true},
        {"the hook's owner, asked to run it",
         {{101, true, 1000}, {102, true, kNever, false, false, false, true}},
         {0, 1},
         1,
         true},
        {"no turn for waits only a wake-up ends", {{101, true, kNever}, {102, true, kNever}}, {}},
        {"tool waits ended: the driving thread's wait",
         {{101, true, kNever, false, false, false, true}, {102, true, kNever}},
         {0},
         -1,
         false,
         false,
         true},
    };
    for (const Case &k : cases) {
        TestClock s;
        sched::Clock &c = *s.clock_;
        s.add_all(k.threads);
        c.hook_owner = k.hook_owner >= 0 ? &s.at(static_cast<std::size_t>(k.hook_owner)) : nullptr;
        c.hook_wanted = k.hook_wanted;
        c.hook_running = k.hook_running;
        c.tool_waits_ended = k.tool_waits_ended;
        {
            std::lock_guard<sched::ClockMutex> lock(c.mutex);
            sched::hand_over_locked(c);
        }
        std::set<std::size_t> woken;
        for (std::size_t i = 0; i < k.threads.size(); ++i)
            if (__atomic_load_n(s.at(i).turn, __ATOMIC_ACQUIRE) != 0) woken.insert(i);
        EXPECT_EQ(woken, k.woken) << k.what;
    }
}

}  // namespace
}  // namespace ispctl
