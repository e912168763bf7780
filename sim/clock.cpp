// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulator's time, its scheduler: the clock of record, the time scale, virtual time, and
// the waits of the threads it knows (sim/scheduler.h). The C library functions through which the
// module's waits and threads reach it are in clock_interpose.cpp. sleep(), usleep() and the
// module threads' timed wait on a stop flag (a futex wait with a relative timeout, made through
// syscall()) take 1/speed of the time asked for, or, in virtual time, wait on the virtual clock.
//
// Virtual time: the threads the clock knows are those that have waited through it (the module's
// waits, sim::sleep_until) or made a platform call while it was on, and the one that turned it
// on; a thread born meanwhile (the simulator's pthread_create sees each one made while virtual time
// is on) is waited for until it comes. Each known thread is running or
// waiting. Time moves only while none is running, to the earliest deadline; the threads due then
// are released one at a time, in the order in which they were created (their kernel thread ids,
// allowing for the ids' wrap), each when the one before it waits again or ends. A thread
// blocked anywhere else (a child process, a lock) is running until it comes back. A wait ended
// by a wake-up (Exit raising a stop flag) is released at once. A thread that stops or starts
// waiting hands the turn on to the one thread it falls to, which alone is woken, and a
// virtual-time run keeps to one CPU, where such a hand-off is cheapest.
#include <linux/futex.h>
#include <linux/time_types.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/internal.h"
#include "sim/scheduler.h"

namespace sim::sched {

// A replayed call held until its recorded time goes ahead after this much real time: the thread
// that keeps the clock from getting there is blocked on a lock the held one has.
constexpr auto kReplayPatience = std::chrono::milliseconds(200);

std::int64_t real_monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerS + now.tv_nsec;
}

long kernel_tid() { return static_cast<long>(::gettid()); }

std::atomic<SyscallFn> g_real_syscall{nullptr};
SyscallFn real_syscall() { return next_definition(g_real_syscall, "syscall"); }

std::atomic<MutexFn> g_real_mutex_lock{nullptr}, g_real_mutex_trylock{nullptr},
    g_real_mutex_unlock{nullptr};
MutexFn real_mutex_lock() { return next_definition(g_real_mutex_lock, "pthread_mutex_lock"); }
MutexFn real_mutex_trylock() {
    return next_definition(g_real_mutex_trylock, "pthread_mutex_trylock");
}
MutexFn real_mutex_unlock() { return next_definition(g_real_mutex_unlock, "pthread_mutex_unlock"); }

Clock &clock_state() {
    alignas(Clock) static unsigned char storage[sizeof(Clock)];
    static Clock *instance = new (storage) Clock;
    return *instance;
}

std::atomic<bool> g_virtual{false};
std::atomic<bool> g_timed_calls{false};
constinit thread_local Participant t_self;
// The calling thread's slot among the newborns and its serial there; -1: not a newborn.
thread_local int t_newborn_slot = -1;
thread_local std::uint64_t t_newborn_serial = 0;

double scaled_us_locked(const Clock &c, std::int64_t real_ns) ISPCTL_REQUIRES(c.mutex) {
    return c.origin_us + static_cast<double>(real_ns - c.origin_real_ns) / 1e3 * c.scale;
}

std::uint64_t now_locked(const Clock &c) {
    return c.virtual_on ? c.virtual_us
                        : detail::saturated_u64(scaled_us_locked(c, real_monotonic_ns()));
}

pthread_key_t leave_key();

void note_progress_locked(Clock &c) ISPCTL_REQUIRES(c.mutex) {
    c.progress_real_ns = real_monotonic_ns();
}

// Ends the calling thread's time as a newborn, if it still has one: it has met the clock or ends.
void forget_newborn_locked(Clock &c) ISPCTL_REQUIRES(c.mutex) {
    if (t_newborn_slot < 0) return;
    Newborn &n = c.newborns[t_newborn_slot];
    if (n.pending && n.serial == t_newborn_serial) n.pending = false;
    t_newborn_slot = -1;
}

// The thread's turn word, taken at registration and given back once it is out of the clock.
bool take_turn_word_locked(Clock &c, Participant &p) ISPCTL_REQUIRES(c.mutex) {
    for (std::size_t i = 0; i < Clock::kTurnWords && p.turn == nullptr; ++i)
        if (!c.turn_taken[i]) {
            c.turn_taken[i] = true;
            p.turn = &c.turn_words[i];
        }
    return p.turn != nullptr;
}

void give_back_turn_word_locked(Clock &c, Participant &p) ISPCTL_REQUIRES(c.mutex) {
    if (p.turn == nullptr || p.registered || p.waiting) return;
    c.turn_taken[p.turn - c.turn_words] = false;
    p.turn = nullptr;
}

void register_locked(Clock &c, Participant &p) {
    if (p.registered || c.thread_count == kMaxThreads || !take_turn_word_locked(c, p)) return;
    pthread_setspecific(leave_key(), &p);
    forget_newborn_locked(c);
    p.registered = true;
    p.tid = kernel_tid();
    p.waiting = false;
    p.stopped = false;
    p.lock_bound = false;
    p.self = pthread_self();
    c.threads[c.thread_count++] = &p;
    note_progress_locked(c);
}

void unregister_locked(Clock &c, Participant &p) ISPCTL_REQUIRES(c.mutex) {
    if (!p.registered) return;
    p.registered = false;
    if (c.hook_owner == &p) c.hook_owner = nullptr;
    Participant **end = c.threads + c.thread_count;
    Participant **at = std::find(c.threads, end, &p);
    if (at != end) {
        std::move(at + 1, end, at);
        --c.thread_count;
    }
    // The threads joining it go on (see pthread_join).
    wake_waiters_locked(c, reinterpret_cast<const int *>(&p));
    give_back_turn_word_locked(c, p);
    note_progress_locked(c);
    hand_over_locked(c);
}

// Wakes q, a waiting thread, from its wait for its turn once the clock's lock is free; it looks
// again under the lock.
void wake_locked(Clock &c, Participant &q) ISPCTL_REQUIRES(c.mutex) {
    __atomic_store_n(q.turn, 1, __ATOMIC_RELEASE);
    c.mutex.wake_after_unlock(q.turn);
}

// The calling thread p waits, unlocked, until a thread hands it the turn or, if given, until the
// real moment until; then it has the lock again.
void block_locked(Clock &c, Participant &p,
                  const std::chrono::steady_clock::time_point *until = nullptr)
    ISPCTL_REQUIRES(c.mutex) {
    int *const turn = p.turn;
    __atomic_store_n(turn, 0, __ATOMIC_RELAXED);
    c.mutex.unlock();
    __kernel_old_timespec rest{};
    const __kernel_old_timespec *timeout = nullptr;
    if (until != nullptr) {
        const std::int64_t left =
            std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          *until - std::chrono::steady_clock::now())
                                          .count());
        rest = {static_cast<long>(left / kNsPerS), static_cast<long>(left % kNsPerS)};
        timeout = &rest;
    }
    if (__atomic_load_n(turn, __ATOMIC_ACQUIRE) == 0)
        real_syscall()(SYS_futex, turn, FUTEX_WAIT_PRIVATE, 0, timeout, nullptr, 0);
    c.mutex.lock();
}

// Unregisters every thread: virtual time is over, each waiting thread goes back to real time.
void forget_threads_locked(Clock &c) ISPCTL_REQUIRES(c.mutex) {
    for (std::size_t i = 0; i < c.thread_count; ++i) {
        Participant &q = *c.threads[i];
        q.registered = false;
        if (q.waiting) wake_locked(c, q);
        give_back_turn_word_locked(c, q);
    }
    c.thread_count = 0;
    c.hook_owner = nullptr;
    c.hook_wanted = false;
}

// A registered thread that ends leaves the clock.
void leave_at_thread_end(void *participant) {
    auto *p = static_cast<Participant *>(participant);
    if (!p->registered) return;
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    unregister_locked(c, *p);
}

pthread_key_t leave_key() {
    static const pthread_key_t key = [] {
        pthread_key_t k{};
        pthread_key_create(&k, leave_at_thread_end);
        return k;
    }();
    return key;
}

// A newborn that ends without having met the clock no longer holds it.
void newborn_ends(void *) {
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    if (t_newborn_slot < 0) return;
    forget_newborn_locked(c);
    hand_over_locked(c);
}

pthread_key_t newborn_key() {
    static const pthread_key_t key = [] {
        pthread_key_t k{};
        pthread_key_create(&k, newborn_ends);
        return k;
    }();
    return key;
}

// A newborn's first steps: it notes its slot, frees the slot's start and arg, then runs as it was
// asked to. It runs before a sanitizer that wraps thread starts has set the thread up (the
// sanitizer's start function is the one it calls), so it takes no lock, uses only atomics and
// plain stores, and is not instrumented.
__attribute__((no_sanitize("address", "thread", "undefined"))) void *newborn_start(void *slot) {
    Newborn &n = *static_cast<Newborn *>(slot);
    void *(*const start)(void *) = n.start;
    void *const arg = n.arg;
    t_newborn_slot = n.index;
    t_newborn_serial = n.serial;
    pthread_setspecific(n.key, slot);
    __atomic_store_n(&n.taken, false, __ATOMIC_RELEASE);
    return start(arg);
}

// True while a thread born since virtual time began has not yet met the clock; until, if given,
// learns the real moment at which the earliest such thread will have kept away too long.
bool newborn_on_its_way_locked(Clock &c, std::chrono::steady_clock::time_point *until) {
    const std::int64_t now = real_monotonic_ns();
    const std::int64_t patience =
        std::chrono::duration_cast<std::chrono::nanoseconds>(kNewbornPatience).count();
    bool waiting_for_one = false;
    std::int64_t first_give_up = 0;
    for (Newborn &n : c.newborns) {
        if (!n.pending) continue;
        if (now - n.born_real_ns > patience) {
            n.pending = false;  // it does not take part
            continue;
        }
        if (!waiting_for_one || n.born_real_ns + patience < first_give_up)
            first_give_up = n.born_real_ns + patience;
        waiting_for_one = true;
    }
    if (waiting_for_one && until != nullptr)
        *until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(first_give_up + 1));
    return waiting_for_one;
}

// True when thread a was created before thread b. The kernel hands out ids in rising order and
// wraps at its limit (often 32768, soon reached on a busy machine); the process's own id is the
// first of its threads, so an id below it was handed out after a wrap and is younger.
bool born_before(const Clock &c, long a, long b) {
    const bool a_wrapped = a < c.process_id, b_wrapped = b < c.process_id;
    return a_wrapped != b_wrapped ? b_wrapped : a < b;
}

// True when a thread other than q holds the module's lock in a held call of a replay.
bool lock_held_in_pin_locked(const Clock &c, const Participant &q) ISPCTL_REQUIRES(c.mutex) {
    for (std::size_t i = 0; i < c.thread_count; ++i)
        if (c.threads[i] != &q && c.threads[i]->waiting && c.threads[i]->in_lock_pin) return true;
    return false;
}

// True when no known thread runs but p (or one on its way to the module's lock while another
// holds it in a replay) and p is the first due (earliest deadline, then earliest created) of the
// waiting ones; newborns aside.
bool first_of_known_locked(const Clock &c, const Participant &p) {
    for (std::size_t i = 0; i < c.thread_count; ++i) {
        const Participant &q = *c.threads[i];
        if (&q == &p) continue;
        if (!q.waiting && q.lock_bound && lock_held_in_pin_locked(c, q)) continue;
        if (!q.waiting) return false;
        if (q.deadline < p.deadline || (q.deadline == p.deadline && born_before(c, q.tid, p.tid)))
            return false;
    }
    return true;
}

// True when p may go: it is the first of the known threads and no newborn is on its way (until:
// as for newborn_on_its_way_locked).
bool first_due_locked(Clock &c, const Participant &p, bool *held_by_newborn,
                      std::chrono::steady_clock::time_point *until) {
    *held_by_newborn = false;
    if (!first_of_known_locked(c, p)) return false;
    *held_by_newborn = newborn_on_its_way_locked(c, until);
    return !*held_by_newborn;
}

// A wake-up of word: a timed wait on it (a stop flag's) ends at once, or, while some call takes
// time, when its turn comes now; a wait that only a wake-up ends (for a mutex, the setters' gate,
// a join) becomes due now, and so takes its turn among the threads due at this instant, one at a
// time, as any other.
void wake_waiters_locked(Clock &c, const int *word) {
    for (std::size_t i = 0; i < c.thread_count; ++i) {
        Participant &q = *c.threads[i];
        if (!q.waiting || q.word != word) continue;
        if (q.deadline == kNever) {
            q.deadline = c.virtual_us;
        } else if (g_timed_calls.load(std::memory_order_relaxed)) {
            // While calls take time, the waker may go on to wait for the thread it woke (Exit
            // joining a worker it stopped): the woken one goes in turn, not beside it.
            q.deadline = c.virtual_us;
            q.woken_in_turn = true;
        } else {
            q.woken = true;
        }
    }
}

// After any change, wakes the waiting threads that may now go on: each one whose wait has ended
// (woken, virtual time over, tool waits ended), the hook's owner when it is asked to run it, and
// the first due; none but the hook's runner while the hook runs. The calling thread looks again
// by itself.
void hand_over_locked(Clock &c) {
    for (std::size_t i = 0; i < c.thread_count; ++i) {
        Participant &q = *c.threads[i];
        if (!q.waiting || &q == &t_self) continue;
        const bool ended = q.woken || (q.tool_wait && c.tool_waits_ended);
        const bool hook = !c.hook_running && c.hook_wanted && c.hook_owner == &q;
        const bool due = !c.hook_running && q.deadline != kNever && first_of_known_locked(c, q);
        if (ended || hook || due) wake_locked(c, q);
    }
}

// The real moment at which virtual time may reach us, at the pace in force.
std::chrono::steady_clock::time_point paced_moment(const Clock &c, std::uint64_t us)
    ISPCTL_REQUIRES(c.mutex) {
    const double real_ns = static_cast<double>(c.pace_real_ns) +
                           static_cast<double>(us - std::min(us, c.pace_us)) * 1e3 / c.pace;
    return std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(static_cast<std::int64_t>(real_ns)));
}

// The owner runs the hook, unlocked; meanwhile nothing moves.
void run_hook_locked(Clock &c) ISPCTL_REQUIRES(c.mutex) {
    c.hook_wanted = false;
    c.hook_running = true;
    c.hook_at = c.releases;
    const std::function<void()> hook = c.advance_hook;
    c.mutex.unlock();
    hook();
    c.mutex.lock();
    c.hook_running = false;
    hand_over_locked(c);
}

// True when time, about to move, should wait for the hook first: one is set, it has not run at
// this quiet moment, and its owner waits where it may run it (in sim::sleep_until, not inside a
// module call, whose waits the thread sanitizer cannot follow the hook's locks in).
bool hook_due_locked(const Clock &c) ISPCTL_REQUIRES(c.mutex) {
    return c.advance_hook && c.hook_at != c.releases && c.hook_owner != nullptr &&
           c.hook_owner->registered && c.hook_owner->waiting && c.hook_owner->tool_wait;
}

namespace {

using RealMoment = std::chrono::steady_clock::time_point;

// The wait's start: p waits as the options say, and the turn passes on if p held it.
void begin_wait_locked(Clock &c, Participant &p, const WaitOptions &o) ISPCTL_REQUIRES(c.mutex) {
    p.waiting = true;
    p.tool_wait = o.tool_wait;
    p.woken = false;
    p.woken_in_turn = false;
    p.deadline = o.deadline;
    p.word = o.word;
    note_progress_locked(c);
    hand_over_locked(c);
}

// How the wait has ended without its turn, or nothing: virtual time turned off, the tool waits
// ended, a wake-up, or (at the first look only) a mutex freed before its holder could see p wait.
std::optional<Outcome> ended_before_turn_locked(Clock &c, const Participant &p,
                                                const WaitOptions &o, bool first_look)
    ISPCTL_REQUIRES(c.mutex) {
    if (!c.virtual_on || !p.registered) return Outcome::Left;
    if (o.tool_wait && c.tool_waits_ended) return Outcome::Ended;
    if (p.woken) return Outcome::Woken;
    if (o.mutex != nullptr && first_look && real_mutex_trylock()(o.mutex) == 0)
        return Outcome::Acquired;
    return std::nullopt;
}

// While the advance hook runs nothing moves: p waits; and p runs it when it is the owner asked
// to. True when p did either, and so must look again.
bool served_hook_locked(Clock &c, Participant &p) ISPCTL_REQUIRES(c.mutex) {
    if (c.hook_running) {
        block_locked(c, p);
        return true;
    }
    if (c.hook_wanted && c.hook_owner == &p) {
        run_hook_locked(c);
        return true;
    }
    return false;
}

// p's turn: it takes the mutex it waits for, or (a wait only a wake-up ends) sleeps on; otherwise
// the hook sees the quiet moment first, the pace holds time back, and then the clock moves to p's
// deadline. The outcome, or nothing when p must look again.
std::optional<Outcome> in_turn_locked(Clock &c, Participant &p, const WaitOptions &o)
    ISPCTL_REQUIRES(c.mutex) {
    if (o.mutex != nullptr && p.deadline != kNever) {
        // Its turn, after the holder let go: it takes the mutex, or waits for the one that took
        // it meanwhile.
        if (real_mutex_trylock()(o.mutex) == 0) return Outcome::Acquired;
        p.deadline = kNever;
        hand_over_locked(c);  // the turn falls to another
    }
    if (p.deadline == kNever) {  // only a wake-up ends it
        block_locked(c, p);
        return std::nullopt;
    }
    if (p.deadline > c.virtual_us && hook_due_locked(c)) {
        // Every known thread waits and time is about to move: the hook sees the moment as it
        // is, run by its owner; then look again.
        if (c.hook_owner == &p) {
            run_hook_locked(c);
        } else {
            c.hook_wanted = true;
            hand_over_locked(c);
            block_locked(c, p);
        }
        return std::nullopt;
    }
    if (c.pace > 0 && p.deadline > c.virtual_us) {
        const RealMoment moment = paced_moment(c, p.deadline);
        if (std::chrono::steady_clock::now() < moment) {
            block_locked(c, p, &moment);
            return std::nullopt;
        }
    }
    c.virtual_us = std::max(c.virtual_us, p.deadline);
    return p.woken_in_turn ? Outcome::Woken : Outcome::Due;
}

// Not p's turn: it sleeps until it is handed the turn, or until a newborn holding the clock is
// given up (newborn_given_up, when one holds it); a newcomer goes ahead once its patience is over.
std::optional<Outcome> out_of_turn_locked(Clock &c, Participant &p, const WaitOptions &o,
                                          const RealMoment *newborn_given_up,
                                          const RealMoment &give_up) ISPCTL_REQUIRES(c.mutex) {
    if (newborn_given_up != nullptr) {
        // It announces itself at its first contact, ends, or is given up.
        block_locked(c, p, newborn_given_up);
    } else if (o.newcomer) {
        block_locked(c, p, &give_up);
        if (std::chrono::steady_clock::now() >= give_up) return Outcome::Due;
    } else {
        block_locked(c, p);
    }
    return std::nullopt;
}

// The wait's end: p no longer waits, gives back its turn word, and the release is counted.
void end_wait_locked(Clock &c, Participant &p) ISPCTL_REQUIRES(c.mutex) {
    p.waiting = false;
    p.tool_wait = false;
    p.word = nullptr;
    p.in_lock_pin = false;
    give_back_turn_word_locked(c, p);
    ++c.releases;
    note_progress_locked(c);
}

}  // namespace

// Waits in virtual time as the options say. Left: virtual time was turned off meanwhile (the
// caller finishes the wait in real time).
Outcome virtual_wait_locked(Clock &c, Participant &p, const WaitOptions &o) {
    begin_wait_locked(c, p, o);
    const RealMoment give_up = std::chrono::steady_clock::now() + o.patience;
    std::optional<Outcome> outcome;
    for (bool first_look = true; !outcome; first_look = false) {
        outcome = ended_before_turn_locked(c, p, o, first_look);
        if (outcome || served_hook_locked(c, p)) continue;
        bool held_by_newborn = false;
        RealMoment newborn_given_up{};
        if (first_due_locked(c, p, &held_by_newborn, &newborn_given_up))
            outcome = in_turn_locked(c, p, o);
        else
            outcome =
                out_of_turn_locked(c, p, o, held_by_newborn ? &newborn_given_up : nullptr, give_up);
    }
    end_wait_locked(c, p);
    return *outcome;
}

// The time scale as the waits read it, without the clock's lock; set_time_scale() keeps it.
std::atomic<double> g_scale{1.0};

timespec to_timespec(std::int64_t ns) {
    return {static_cast<time_t>(ns / kNsPerS), static_cast<long>(ns % kNsPerS)};
}

// Waits for real, scaled: ns of the caller's time, ended early when word (if any) is woken.
// Returns like the futex call: 0 when woken, -1 with errno ETIMEDOUT or EAGAIN.
long real_scaled_wait(const int *word, int expected, std::int64_t ns) {
    const double scale = g_scale.load(std::memory_order_relaxed);
    // At most a year from now, so that neither the deadline nor a 32-bit time_t overflows.
    constexpr std::int64_t kLongestWaitNs = std::int64_t{365} * 86400 * kNsPerS;
    const std::int64_t wait_ns =
        detail::saturated_i64(static_cast<double>(ns) / scale, kLongestWaitNs);
    const std::int64_t deadline = real_monotonic_ns() + wait_ns;
    for (;;) {
        const std::int64_t left = deadline - real_monotonic_ns();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (word == nullptr) {
            const timespec rest = to_timespec(left);
            if (nanosleep(&rest, nullptr) == 0) {
                errno = ETIMEDOUT;
                return -1;
            }
            continue;
        }
        // SYS_futex takes the kernel's timespec of two longs, whatever the C library's time_t.
        const __kernel_old_timespec rest{static_cast<long>(left / kNsPerS),
                                         static_cast<long>(left % kNsPerS)};
        const long rc =
            real_syscall()(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, &rest, nullptr, 0);
        if (rc == 0 || errno != EINTR) return rc;
    }
}

// Any wait of a thread: ns of its time, in virtual time when that is on, else real and scaled.
// word and expected: a module wait on a stop flag, which a wake-up of the word ends.
long timed_wait(const int *word, int expected, std::int64_t ns, bool tool_wait) {
    sim::detail::virtual_contact();
    Clock &c = clock_state();
    if (g_virtual.load(std::memory_order_acquire)) {
        ClockLock lock(c.mutex);
        if (c.virtual_on) {
            register_locked(c, t_self);
            t_self.lock_bound = false;
            sim::ReplaySource *replay = tool_wait ? nullptr : sim::detail::replay_source();
            if (word != nullptr && __atomic_load_n(word, __ATOMIC_SEQ_CST) != expected) {
                t_self.stopped = t_self.stopped || replay != nullptr;
                errno = EAGAIN;
                return -1;
            }
            const std::uint64_t start = c.virtual_us;
            std::uint64_t deadline = start + static_cast<std::uint64_t>(ns / 1000);
            // In a replay a module wait ends when the recording has the thread's next call begin.
            if (replay != nullptr) deadline = std::max(start, replay->wait_until(deadline));
            WaitOptions o;
            o.deadline = deadline;
            o.word = word;
            o.tool_wait = tool_wait;
            switch (virtual_wait_locked(c, t_self, o)) {
            case Outcome::Due:
            case Outcome::Ended:
            case Outcome::Acquired:
                // On its way to a call under the module's lock, it may find the lock taken.
                t_self.lock_bound = replay != nullptr && replay->next_call_locked();
                if (t_self.lock_bound) hand_over_locked(c);
                errno = ETIMEDOUT;
                return -1;
            case Outcome::Woken:
                t_self.stopped = t_self.stopped || replay != nullptr;
                return 0;
            case Outcome::Left:
                // Virtual time ended during the wait: the rest of it in real time.
                ns = static_cast<std::int64_t>(deadline - std::min(deadline, now_locked(c))) * 1000;
                break;
            }
        }
    }
    return real_scaled_wait(word, expected, ns);
}

// Only one thread of a virtual-time run goes at a time, each handing the turn to the next: on one
// CPU a hand-off costs a fraction of one between CPUs. The thread turning virtual time on keeps to
// the CPU it is on, and the threads it creates meanwhile (the module's) inherit that; it gets its
// CPUs back when virtual time ends. Real time keeps every CPU.
void pin_to_one_cpu_locked(Clock &c) ISPCTL_REQUIRES(c.mutex) {
    if (c.pinned || sched_getaffinity(0, sizeof c.cpus_before, &c.cpus_before) != 0) return;
    const int cpu = sched_getcpu();
    if (cpu < 0 || !CPU_ISSET(cpu, &c.cpus_before)) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    c.pinned = sched_setaffinity(0, sizeof one, &one) == 0;
}

void unpin_locked(Clock &c) ISPCTL_REQUIRES(c.mutex) {
    if (!c.pinned) return;
    sched_setaffinity(0, sizeof c.cpus_before, &c.cpus_before);
    c.pinned = false;
}

}  // namespace sim::sched

namespace sim {

using namespace sched;

void set_time_scale(double speed) {
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    const std::int64_t now = real_monotonic_ns();
    c.origin_us = scaled_us_locked(c, now);
    c.origin_real_ns = now;
    c.scale = speed > 0 ? speed : 1.0;
    g_scale.store(c.scale, std::memory_order_relaxed);
}

double time_scale() {
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    return c.scale;
}

void set_virtual_time(bool on, double pace) {
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    if (on) {
        c.virtual_on = true;
        c.virtual_us = 0;
        c.pace = pace > 0 ? pace : 0;
        c.pace_real_ns = real_monotonic_ns();
        c.pace_us = 0;
        c.process_id = static_cast<long>(getpid());
        for (Newborn &n : c.newborns) n.pending = false;
        c.tool_waits_ended = false;
        g_virtual.store(true, std::memory_order_release);
        register_locked(c, t_self);
        pin_to_one_cpu_locked(c);
    } else if (c.virtual_on) {
        // Real time goes on from the virtual time reached.
        c.origin_us = static_cast<double>(c.virtual_us);
        c.origin_real_ns = real_monotonic_ns();
        c.virtual_on = false;
        g_virtual.store(false, std::memory_order_release);
        forget_threads_locked(c);
        unpin_locked(c);
    }
}

bool virtual_time() { return g_virtual.load(std::memory_order_acquire); }

void set_pace(double pace) {
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    // The new pace counts from here: the time reached now, at the real moment now.
    c.pace = pace > 0 ? pace : 0;
    c.pace_real_ns = real_monotonic_ns();
    c.pace_us = c.virtual_us;
}

void set_advance_hook(std::function<void()> hook) {
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    c.advance_hook = std::move(hook);
    c.hook_owner = c.advance_hook && t_self.registered ? &t_self : nullptr;
    c.hook_wanted = false;
    c.hook_at = ~std::uint64_t{0};
}

std::uint64_t now_us() {
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    return now_locked(c);
}

std::uint64_t now_ns() {
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    if (c.virtual_on) return c.virtual_us * 1000;
    return detail::saturated_u64(scaled_us_locked(c, real_monotonic_ns()) * 1e3);
}

void sleep_until(std::uint64_t us) {
    for (;;) {
        std::uint64_t now;
        {
            Clock &c = clock_state();
            ClockLock lock(c.mutex);
            if (c.tool_waits_ended) return;
            now = now_locked(c);
        }
        if (now >= us) return;
        timed_wait(nullptr, 0, static_cast<std::int64_t>(us - now) * 1000, true);
    }
}

void sleep_for(std::uint64_t us) { sleep_until(now_us() + us); }

VirtualThreads virtual_threads() {
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    VirtualThreads threads;
    threads.known = c.thread_count;
    for (std::size_t i = 0; i < c.thread_count; ++i) threads.waiting += c.threads[i]->waiting;
    return threads;
}

ClockStall clock_stall() {
    ClockStall stall;
    long tid = 0;
    {
        Clock &c = clock_state();
        ClockLock lock(c.mutex);
        if (!c.virtual_on) return stall;
        // A thread the simulator knows to wait for a child is the better answer than any other
        // running one.
        for (std::size_t i = 0; i < c.thread_count; ++i) {
            const Participant &q = *c.threads[i];
            if (q.waiting) continue;
            if (tid == 0 || (detail::waited_child(tid) == 0 && detail::waited_child(q.tid) != 0))
                tid = q.tid;
        }
        if (tid == 0) return stall;
        stall.real_seconds = static_cast<double>(real_monotonic_ns() - c.progress_real_ns) / 1e9;
    }
    stall.thread = detail::thread_number_of(tid);
    stall.child = detail::waited_child(tid);
    if (stall.child != 0) {
        // Its command line, as the kernel shows it: arguments separated by NULs.
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/cmdline", stall.child);
        if (std::FILE *file = std::fopen(path, "re")) {
            char text[512];
            const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
            std::fclose(file);
            for (std::size_t i = 0; i < n; ++i)
                stall.child_command += text[i] == '\0' ? ' ' : text[i];
            while (!stall.child_command.empty() && stall.child_command.back() == ' ')
                stall.child_command.pop_back();
        }
    }
    return stall;
}

void end_tool_waits() {
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    c.tool_waits_ended = true;
    hand_over_locked(c);
}

std::vector<TimedWait> timed_waits() {
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    return {c.waits, c.waits + c.wait_count};
}

namespace detail {

void reset_clock() {
    set_virtual_time(false);
    clear_calendar_time();
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    c.origin_real_ns = real_monotonic_ns();
    c.origin_us = 0;
    c.wait_count = 0;
    c.advance_hook = nullptr;
    c.hook_owner = nullptr;
    c.tool_waits_ended = false;
}

void virtual_contact() {
    if (!g_virtual.load(std::memory_order_acquire) || t_self.registered) return;
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    if (!c.virtual_on || t_self.registered) return;
    register_locked(c, t_self);
    // A newcomer is due now: it waits until no other known thread runs and those before it in
    // thread-id order have had their turn.
    WaitOptions o;
    o.deadline = c.virtual_us;
    o.newcomer = true;
    virtual_wait_locked(c, t_self, o);
}

void replay_pin(std::uint64_t us, bool locked) {
    if (!g_virtual.load(std::memory_order_acquire) || !t_self.registered) return;
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    t_self.lock_bound = false;
    if (!c.virtual_on || us <= c.virtual_us || t_self.stopped) return;
    t_self.in_lock_pin = locked;
    WaitOptions o;
    o.deadline = us;
    o.newcomer = true;
    o.patience = kReplayPatience;
    virtual_wait_locked(c, t_self, o);
}

void replay_lock_bound() {
    if (!g_virtual.load(std::memory_order_acquire) || !t_self.registered) return;
    Clock &c = clock_state();
    ClockLock lock(c.mutex);
    if (!c.virtual_on) return;
    t_self.lock_bound = true;
    hand_over_locked(c);
}

void note_timed_calls(bool any) { g_timed_calls.store(any, std::memory_order_relaxed); }

void call_takes(std::uint64_t us) {
    // As a sleep of the calling thread's (no replay sets durations).
    timed_wait(nullptr, 0, static_cast<std::int64_t>(us) * 1000);
}

void real_sleep_us(std::uint64_t microseconds) {
    timespec rest{static_cast<time_t>(microseconds / 1000000),
                  static_cast<long>(microseconds % 1000000) * 1000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {}
}

}  // namespace detail
}  // namespace sim
