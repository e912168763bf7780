// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The module threads' timed wait: a futex wait on the stop flag itself. The kernel compares the
// word before it sleeps, so a stop raised just before the wait is never missed, and its relative
// timeout runs on the monotonic clock.
#include "common/stop_wait.h"

#include <linux/futex.h>
#include <linux/time_types.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace ispctl {

namespace {

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "the futex word is the flag itself");
// SYS_futex takes the kernel's timespec of two longs on both ABIs, whatever the width of the C
// library's time_t (64 bits on armhf as well): a relative timeout of a few seconds fits either.
using FutexTimeout = __kernel_old_timespec;

constexpr long kNsPerUs = 1000;
constexpr long kNsPerS = 1000000000;

int *word(const std::atomic<int> &flag) {
    // The kernel only reads the word while waiting; waking does not touch it either.
    return reinterpret_cast<int *>(const_cast<std::atomic<int> *>(&flag));
}

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerS + now.tv_nsec;
}

}  // namespace

bool wait_unless_stopped(std::uint32_t microseconds, const std::atomic<int> &stop) {
    // The first wait asks for exactly the period; the deadline serves only after an early return.
    std::int64_t left = static_cast<std::int64_t>(microseconds) * kNsPerUs;
    const std::int64_t deadline = monotonic_ns() + left;
    while (stop.load() == 0) {
        if (left <= 0) return true;
        const FutexTimeout timeout{static_cast<long>(left / kNsPerS),
                                   static_cast<long>(left % kNsPerS)};
        const long rc = syscall(SYS_futex, word(stop), FUTEX_WAIT_PRIVATE, 0, &timeout, nullptr, 0);
        if (rc != 0 && errno == ETIMEDOUT) return stop.load() == 0;
        // Woken, interrupted by a signal, or the flag was already up: test it again and wait
        // for what is left of the time.
        left = deadline - monotonic_ns();
    }
    return false;
}

void raise_stop(std::atomic<int> &stop) {
    stop.store(1);
    syscall(SYS_futex, word(stop), FUTEX_WAKE_PRIVATE, 0x7fffffff, nullptr, nullptr, 0);
}

}  // namespace ispctl
