// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A gate that threads pass through to work while it is open, and that its keeper closes to wait
// until every thread at work has left: the attribute setters' gate, which a bring-up closes before
// it writes what the setters read. The keeper closes and opens it under a lock of its own, which
// each call names so that clang's analysis checks that it is held.
#pragma once

#include <pthread.h>

#include <atomic>

#include "common/mutex.h"

namespace ispctl {

class Gate {
public:
    constexpr Gate() = default;
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;

    // One thread's passage through the gate, from a successful enter() until the pass ends. A
    // thread already inside (a pass of its own further up its stack: one setter called from
    // another) passes again at once and still counts once, so that a keeper waiting for it never
    // waits for the inner pass in turn. Passes end in the reverse order of their entries, as
    // objects on one thread's stack do.
    class Pass {
    public:
        explicit Pass(Gate &gate) : gate_(gate) {}
        ~Pass();
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;

        // True when the thread is inside; false while the gate is closed by another thread.
        bool enter();

    private:
        friend class Gate;
        Gate &gate_;
        Pass *outer_ = nullptr;  // the thread's pass entered before this one, of any gate
        bool entered_ = false;
        bool counted_ = false;  // this pass is the one that counts the thread as inside
    };

    // While it lives, the calling thread does not count as inside (so that a keeper it is about
    // to wait for does not wait for it in turn). As it ends the thread counts again, first waiting
    // for the gate to open unless this thread closed it. Nothing when the thread is not inside.
    class Pause {
    public:
        explicit Pause(Gate &gate);
        ~Pause();
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;

    private:
        Gate &gate_;
        Pass *paused_;
    };

    // Closes the gate, so that no thread enters from now on, and waits until no other thread is
    // inside. A thread that is inside itself should pause first: it counts as inside meanwhile.
    void close_and_wait(const Mutex &keeper_lock) ISPCTL_REQUIRES(keeper_lock);
    // Opens the gate and wakes every thread waiting for it to open.
    void open(const Mutex &keeper_lock) ISPCTL_REQUIRES(keeper_lock);
    bool closed() const { return (word_.load() & kClosed) != 0; }
    // True when the calling thread counts as inside (a pass of its own, not paused).
    bool inside() const { return counting_pass() != nullptr; }
    // The threads that count as inside now.
    int threads_inside() const { return word_.load() & kCount; }

    // In a forked child, whose only thread is the calling one: the gate is open and only the
    // calling thread's own pass, if any, counts; the parent's other threads do not exist here.
    void reset_in_child();

private:
    static constexpr int kClosed = 1 << 30;
    static constexpr int kCount = kClosed - 1;

    // The thread's counting pass through this gate, or null.
    Pass *counting_pass() const;
    // Counts the calling thread in unless the gate is closed (by another thread, when keeper_too:
    // the keeper itself passes); true when counted.
    bool count_in(bool keeper_too);
    void count_out();
    void wait_while(int word);
    void wake_all();

    // The futex word: kClosed while closed, plus the number of threads inside.
    std::atomic<int> word_{0};
    // The thread that closed the gate, while it is closed.
    std::atomic<pthread_t> closer_{};
};

}  // namespace ispctl
