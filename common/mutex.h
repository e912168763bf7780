// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A statically initialised, non-recursive mutex that clang's thread-safety analysis can follow.
#pragma once

#include <pthread.h>

#include <atomic>

#include "common/thread_safety.h"

namespace ispctl {

class ISPCTL_CAPABILITY("mutex") Mutex {
public:
    constexpr Mutex() = default;
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    void lock() ISPCTL_ACQUIRE() {
        pthread_mutex_lock(&mutex_);
        holder_.store(pthread_self());
    }
    void unlock() ISPCTL_RELEASE() {
        holder_.store(pthread_t{});
        pthread_mutex_unlock(&mutex_);
    }
    // Takes the mutex only when it is free; true when taken.
    bool try_lock() ISPCTL_TRY_ACQUIRE(true) {
        if (pthread_mutex_trylock(&mutex_) != 0) return false;
        holder_.store(pthread_self());
        return true;
    }
    // True when the calling thread holds the mutex: taking it again would wait for itself.
    bool held_by_caller() const { return pthread_equal(holder_.load(), pthread_self()) != 0; }
    // In a forked child, whose only thread is not the holder: frees the mutex, which a parent
    // thread that does not exist here may have held at the fork.
    void reset_in_child() {
        pthread_mutex_init(&mutex_, nullptr);
        holder_.store(pthread_t{});
    }
    // Tells the analysis that the calling thread holds the mutex, where the caller knows it from a
    // record of its own (the lifecycle call the thread is inside); checks nothing at run time.
    void assert_held() const ISPCTL_ASSERT_CAPABILITY(this) {}

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    // The thread holding the mutex, or none: stored by the holder only, so a thread reading it
    // learns reliably whether that thread is itself.
    std::atomic<pthread_t> holder_{};
};

// Holds a Mutex for the lifetime of the guard.
class ISPCTL_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex &mutex) ISPCTL_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() ISPCTL_RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;

private:
    Mutex &mutex_;
};

}  // namespace ispctl
