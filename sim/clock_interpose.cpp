// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The C library functions through which the module's waits, threads and locks reach the
// simulator's clock (sim/scheduler.h): sleep(), usleep(), time(), the futex calls made through
// syscall(), pthread_create(), pthread_join() and the mutex calls. libispsim.so comes before the
// C library in the process's lookup order, so these definitions take the module's calls (and
// every other caller's); what they do not handle goes to the C library's own. Of syscall() only
// the futex calls are taken over, and only the timed wait of a module thread's stop flag becomes
// a wait of the clock: every other system call goes straight to the C library, so the C++
// library's own futex waits, GoogleTest, the sanitizers and the tools' threads keep real time.
#include <linux/futex.h>
#include <linux/time_types.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <mutex>

#include "sim/internal.h"
#include "sim/scheduler.h"

using namespace sim::sched;

namespace {

// Virtual time 0 on the calendar: 2026-01-01 00:00:00 UTC.
constexpr time_t kVirtualEpoch = 1767225600;

using TimedLockFn = int (*)(pthread_mutex_t *, const timespec *);
std::atomic<TimedLockFn> g_real_mutex_timedlock{nullptr};
// With a 64-bit time_t on a 32-bit ABI the C library's functions of it have names of their own
// (__time64, ...): the ones this code is compiled to call.
constexpr bool kTime64Names = sizeof(time_t) > sizeof(long);
TimedLockFn real_mutex_timedlock() {
    return next_definition(g_real_mutex_timedlock, kTime64Names ? "__pthread_mutex_timedlock64"
                                                                : "pthread_mutex_timedlock");
}

using TimeFn = time_t (*)(time_t *);
std::atomic<TimeFn> g_real_time{nullptr};

time_t real_time(time_t *out) {
    return next_definition(g_real_time, kTime64Names ? "__time64" : "time")(out);
}

// A module thread's timed wait on its stop flag, recorded, then waited.
long module_timed_wait(const int *word, int expected, const __kernel_old_timespec *timeout) {
    const std::int64_t asked =
        static_cast<std::int64_t>(timeout->tv_sec) * kNsPerS + timeout->tv_nsec;
    // A thread's first wait is its first contact: it takes its turn before it is numbered.
    sim::detail::virtual_contact();
    {
        Clock &c = clock_state();
        ClockLock lock(c.mutex);
        if (c.wait_count < kMaxWaits)
            c.waits[c.wait_count++] = {sim::thread_number(),
                                       static_cast<std::uint64_t>(asked / 1000)};
    }
    return timed_wait(word, expected, asked);
}

// A module thread's untimed futex wait (the setters' gate, in the futex's bitset form): in virtual
// time a known thread waits for the word's wake-up as for a stop flag's, so that time may move
// while it waits (the thread it waits for may be inside a platform call that takes time).
long untimed_wait(const int *word, int expected, const long (&a)[6]) {
    if (g_timed_calls.load(std::memory_order_relaxed) &&
        g_virtual.load(std::memory_order_acquire) && t_self.registered) {
        Clock &c = clock_state();
        ClockLock lock(c.mutex);
        if (c.virtual_on && t_self.registered) {
            if (__atomic_load_n(word, __ATOMIC_SEQ_CST) != expected) {
                errno = EAGAIN;
                return -1;
            }
            WaitOptions o;
            o.deadline = kNever;
            o.word = word;
            if (virtual_wait_locked(c, t_self, o) != Outcome::Left) return 0;
        }
    }
    return real_syscall()(SYS_futex, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// A wake-up of a futex word: the virtual waiters on it go at once.
void wake_virtual_waiters(const int *word) {
    if (!g_virtual.load(std::memory_order_acquire)) return;
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    wake_waiters_locked(c, word);
    hand_over_locked(c);
}

// The registered threads waiting for a mutex a known thread holds (see pthread_mutex_lock).
std::atomic<int> g_mutex_waiters{0};

// The calling thread, registered, now holds m, or no longer does.
void note_held(const void *m) {
    const int n = t_self.held_count.load(std::memory_order_relaxed);
    if (n == Participant::kMaxHeld) return;
    t_self.held[n].store(m, std::memory_order_relaxed);
    t_self.held_count.store(n + 1, std::memory_order_release);
}

void forget_held(const void *m) {
    const int n = t_self.held_count.load(std::memory_order_relaxed);
    for (int i = n - 1; i >= 0; --i) {
        if (t_self.held[i].load(std::memory_order_relaxed) != m) continue;
        t_self.held[i].store(t_self.held[n - 1].load(std::memory_order_relaxed),
                             std::memory_order_relaxed);
        t_self.held_count.store(n - 1, std::memory_order_release);
        return;
    }
}

// True when a known thread other than the caller holds m.
bool held_by_known_locked(const Clock &c, const void *m) ISPCTL_REQUIRES(c.mutex) {
    for (std::size_t i = 0; i < c.thread_count; ++i) {
        const Participant &q = *c.threads[i];
        if (&q == &t_self) continue;
        const int n = q.held_count.load(std::memory_order_acquire);
        for (int j = 0; j < n; ++j)
            if (q.held[j].load(std::memory_order_relaxed) == m) return true;
    }
    return false;
}

// A known thread takes m. Taken by another known thread, it waits for it as for a wake-up, so that
// a holder waiting in virtual time (in a platform call that takes time) lets time move on; the
// holder's unlock wakes it. Held by any other thread, it blocks in the C library, running for the
// clock, as a thread blocked outside the simulator does.
int known_thread_mutex_lock(pthread_mutex_t *m) {
    for (;;) {
        int rc = real_mutex_trylock()(m);
        if (rc == 0) {
            note_held(m);
            return 0;
        }
        Clock &c = clock_state();
        ClockLock lock(c.mutex);
        if (rc != EBUSY || !c.virtual_on || !t_self.registered) {
            lock.unlock();
            rc = real_mutex_lock()(m);
            if (rc == 0) note_held(m);
            return rc;
        }
        if (!held_by_known_locked(c, m)) {
            // Its holder is not known, or has not noted it yet: blocked outside the simulator,
            // running for the clock, for a millisecond at a time, then look again.
            lock.unlock();
            timespec until{};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += 1000000;
            if (until.tv_nsec >= kNsPerS) {
                until.tv_nsec -= kNsPerS;
                ++until.tv_sec;
            }
            rc = real_mutex_timedlock()(m, &until);
            if (rc == 0) {
                note_held(m);
                return 0;
            }
            if (rc != ETIMEDOUT) return rc;
            continue;
        }
        g_mutex_waiters.fetch_add(1);
        WaitOptions o;
        o.deadline = kNever;
        o.word = reinterpret_cast<const int *>(m);
        o.mutex = m;
        const Outcome outcome = virtual_wait_locked(c, t_self, o);
        g_mutex_waiters.fetch_sub(1);
        if (outcome == Outcome::Acquired) {
            note_held(m);
            return 0;
        }
    }
}

using PthreadCreateFn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
std::atomic<PthreadCreateFn> g_real_pthread_create{nullptr};

PthreadCreateFn real_pthread_create() {
    return next_definition(g_real_pthread_create, "pthread_create");
}

}  // namespace

SIM_API unsigned int sleep(unsigned int seconds) {
    timed_wait(nullptr, 0, static_cast<std::int64_t>(seconds) * kNsPerS);
    return 0;
}

SIM_API int usleep(useconds_t microseconds) {
    timed_wait(nullptr, 0, static_cast<std::int64_t>(microseconds) * 1000);
    return 0;
}

namespace {

// The calendar set by sim::set_calendar_time, while g_calendar_set.
std::atomic<bool> g_calendar_set{false};
std::atomic<std::int64_t> g_calendar{0};

}  // namespace

namespace sim {

void set_calendar_time(std::int64_t utc_seconds) {
    g_calendar.store(utc_seconds);
    g_calendar_set.store(true);
}

void detail::clear_calendar_time() { g_calendar_set.store(false); }

}  // namespace sim

// The calendar: the one a test set, else virtual time's for the threads it knows.
SIM_API time_t time(time_t *out) {
    if (g_calendar_set.load()) {
        const auto now = static_cast<time_t>(g_calendar.load());
        if (out != nullptr) *out = now;
        return now;
    }
    if (g_virtual.load(std::memory_order_acquire) && t_self.registered) {
        const time_t now = kVirtualEpoch + static_cast<time_t>(sim::now_us() / 1000000);
        if (out != nullptr) *out = now;
        return now;
    }
    return real_time(out);
}

// syscall() is variadic; every call passes on six argument words, as many as any system call
// takes, which keeps each argument where the callee looks for it on both ABIs built here.
SIM_API long syscall(long number, ...) {
    va_list list;
    va_start(list, number);
    long a[6];
    for (long &word : a) word = va_arg(list, long);
    va_end(list);
    if (number == SYS_futex) {
        const int op = static_cast<int>(a[1]);
        const auto *word = reinterpret_cast<const int *>(a[0]);
        if (op == FUTEX_WAIT_PRIVATE && a[3] != 0)
            return module_timed_wait(word, static_cast<int>(a[2]),
                                     reinterpret_cast<const __kernel_old_timespec *>(a[3]));
        if (op == FUTEX_WAIT_BITSET_PRIVATE && a[3] == 0)
            return untimed_wait(word, static_cast<int>(a[2]), a);
        if (op == FUTEX_WAKE_BITSET_PRIVATE) wake_virtual_waiters(word);
        if (op == FUTEX_WAKE_PRIVATE) {
            wake_virtual_waiters(word);
            const long rc = real_syscall()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
            // In a replay, a wake-up of a stop flag is one of the thread's recorded steps.
            if (sim::ReplaySource *replay = sim::detail::replay_source()) {
                replay->woke();
                if (const std::uint64_t until = replay->hold_until())
                    sim::detail::replay_pin(until, false);
            }
            return rc;
        }
    }
    return real_syscall()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// A thread created while virtual time is on is a newborn until it meets the clock or ends: time
// does not move meanwhile, so that it takes its place in the order wherever the machine runs it.
SIM_API int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                           void *arg) {
    if (!g_virtual.load(std::memory_order_acquire))
        return real_pthread_create()(thread, attr, start, arg);
    Clock &c = clock_state();
    const pthread_key_t key = newborn_key();
    std::size_t slot = kMaxThreads;
    {
        ClockLock lock(c.mutex);
        if (c.virtual_on) {
            for (std::size_t i = 0; i < kMaxThreads && slot == kMaxThreads; ++i)
                if (!__atomic_load_n(&c.newborns[i].taken, __ATOMIC_ACQUIRE) &&
                    !c.newborns[i].pending)
                    slot = i;
        }
        if (slot != kMaxThreads) {
            Newborn &n = c.newborns[slot];
            n.pending = true;
            n.serial = ++c.newborn_serial;
            n.born_real_ns = real_monotonic_ns();
            n.start = start;
            n.arg = arg;
            n.index = static_cast<int>(slot);
            n.key = key;
            __atomic_store_n(&n.taken, true, __ATOMIC_RELAXED);
        }
    }
    if (slot == kMaxThreads) return real_pthread_create()(thread, attr, start, arg);
    const int rc = real_pthread_create()(thread, attr, newborn_start, &c.newborns[slot]);
    if (rc != 0) {
        ClockLock lock(c.mutex);
        __atomic_store_n(&c.newborns[slot].taken, false, __ATOMIC_RELAXED);
        c.newborns[slot].pending = false;
        hand_over_locked(c);
    }
    return rc;
}

// Every mutex of the process is taken through these: a known thread's mutexes are noted, so that
// one waiting for a mutex that another known thread holds in a wait of virtual time does not keep
// time from moving (see known_thread_mutex_lock). Any other thread goes straight to the C library.
SIM_API int pthread_mutex_lock(pthread_mutex_t *m) {
    if (!g_timed_calls.load(std::memory_order_relaxed) ||
        !g_virtual.load(std::memory_order_acquire))
        return real_mutex_lock()(m);
    if (!t_self.registered) {  // a newborn may take a mutex before its first contact
        const int rc = real_mutex_lock()(m);
        if (rc == 0) note_held(m);
        return rc;
    }
    return known_thread_mutex_lock(m);
}

SIM_API int pthread_mutex_trylock(pthread_mutex_t *m) {
    const int rc = real_mutex_trylock()(m);
    if (rc == 0 && g_timed_calls.load(std::memory_order_relaxed) &&
        g_virtual.load(std::memory_order_acquire))
        note_held(m);
    return rc;
}

SIM_API int pthread_mutex_unlock(pthread_mutex_t *m) {
    if (t_self.held_count.load(std::memory_order_relaxed) > 0) forget_held(m);
    const int rc = real_mutex_unlock()(m);
    // A read-modify-write, so that it is ordered after the unlock against a waiter's count and
    // its try of the mutex (see known_thread_mutex_lock).
    if (g_timed_calls.load(std::memory_order_relaxed) && g_mutex_waiters.fetch_add(0) > 0)
        wake_virtual_waiters(reinterpret_cast<const int *>(m));
    return rc;
}

using JoinFn = int (*)(pthread_t, void **);
std::atomic<JoinFn> g_real_join{nullptr};

// A known thread joining another known one waits in virtual time until that one leaves the clock,
// so that time moves while it finishes (a platform call of its may take time).
SIM_API int pthread_join(pthread_t thread, void **result) {
    if (g_timed_calls.load(std::memory_order_relaxed) &&
        g_virtual.load(std::memory_order_acquire) && t_self.registered) {
        Clock &c = clock_state();
        ClockLock lock(c.mutex);
        for (std::size_t i = 0; c.virtual_on && t_self.registered && i < c.thread_count; ++i) {
            const Participant &q = *c.threads[i];
            if (&q == &t_self || pthread_equal(q.self, thread) == 0) continue;
            WaitOptions o;
            o.deadline = kNever;
            o.word = reinterpret_cast<const int *>(&q);
            virtual_wait_locked(c, t_self, o);
            break;
        }
    }
    return next_definition(g_real_join, "pthread_join")(thread, result);
}
