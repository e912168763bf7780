// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A module thread that Exit can stop promptly and wait for. Its owner starts and stops it under a
// lock of its own, which each call names so that clang's analysis checks that it is held.
#pragma once

#include <pthread.h>

#include <atomic>

#include "common/mutex.h"

namespace ispctl {

class Worker {
public:
    using Body = void *(*)(void *);

    // The worker's stop flag lives outside it, so that a thread body can be handed its address.
    constexpr explicit Worker(std::atomic<int> &stop) : stop_(stop) {}
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // Clears the stop flag and runs body(arg) on a new thread with default attributes. A previous
    // thread not yet joined (one that was stopped from its own thread) is stopped and joined
    // first; called on that very thread, start refuses with EDEADLK. Returns pthread_create's
    // result; 0 means the thread runs.
    int start(const Mutex &owner_lock, Body body, void *arg) ISPCTL_REQUIRES(owner_lock);

    // True from a successful start until stop_and_join, also after the body has returned.
    bool running() const { return running_.load(); }
    // True once a started body has returned by itself, or has said with finishing() that it is
    // about to (the thread may still need joining).
    bool finished() const { return finished_.load(); }

    // Called by the body on its own thread when it has decided to end by itself and will wait
    // for nothing more: from then on finished() is true, so that a start beside it joins it (a
    // short join, since the stop that the join raises ends any wait left) instead of refusing.
    void finishing() { finished_.store(true); }

    // True when the calling thread is this worker's thread (started and not yet joined).
    bool on_this_thread() const;

    // Raises the stop flag, which ends the thread's wait at once, and waits for the thread to
    // end; does nothing when not running. Called on the worker's own thread (a host callback made
    // from it), it only raises the flag: the thread ends when the callback returns and is joined
    // by the next start or stop_and_join made from another thread.
    void stop_and_join(const Mutex &owner_lock) ISPCTL_REQUIRES(owner_lock);

    // In a forked child: the thread was the parent's and does not exist here. The worker counts
    // as never started, and nothing joins or signals that thread.
    void forget_in_child();

    // True once the stop flag is raised.
    bool stop_requested() const { return stop_.load() != 0; }
    // The stop flag, for a body that waits on it.
    const std::atomic<int> &stop_flag() const { return stop_; }

private:
    static void *trampoline(void *self);

    std::atomic<int> &stop_;
    std::atomic<bool> running_{false};
    std::atomic<bool> finished_{false};
    Body body_ = nullptr;
    void *arg_ = nullptr;
    pthread_t thread_{};
    // The thread as it knows itself, stored by the thread first thing.
    std::atomic<pthread_t> self_{};
};

}  // namespace ispctl
