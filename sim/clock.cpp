// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulator's time: the clock of record, the time scale, virtual time, and the module's
// waits. sleep(), usleep() and the module threads' timed wait on a stop flag (a futex wait with a
// relative timeout, made through syscall()) take 1/speed of the time asked for, or, in virtual
// time, wait on the virtual clock. Only that one form of futex call is taken over; every other
// syscall() goes straight to the C library, so the C++ library's own futex waits, GoogleTest,
// the sanitizers and the tools' threads keep real time.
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
#include <pthread.h>
#include <dlfcn.h>
#include <sched.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "sim/internal.h"

#if defined(__SANITIZE_THREAD__)
#define ISPSIM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ISPSIM_TSAN 1
#endif
#endif
#ifdef ISPSIM_TSAN
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace {

constexpr std::int64_t kNsPerS = 1000000000;
constexpr std::size_t kMaxWaits = 8192;
constexpr std::size_t kMaxThreads = 64;
// A thread born while virtual time is on is waited for this long (real time) to come to the
// clock; one that does not (a sanitizer's own thread, say) is left alone from then on.
constexpr auto kNewbornPatience = std::chrono::milliseconds(200);
// A thread that first meets the clock waits its turn this long at most (real time): longer, and
// the thread holding its turn is taken to be blocked on it, so it goes ahead. Longer than the
// above, so that a newborn given up on does not cost a newcomer its place in the order.
constexpr auto kNewcomerPatience = std::chrono::seconds(2);
// A replayed call held until its recorded time goes ahead after this much real time: the thread
// that keeps the clock from getting there is blocked on a lock the held one has.
constexpr auto kReplayPatience = std::chrono::milliseconds(200);
// Virtual time 0 on the calendar: 2026-01-01 00:00:00 UTC.
constexpr time_t kVirtualEpoch = 1767225600;
// The deadline of a wait that only a wake-up ends.
constexpr std::uint64_t kNever = ~std::uint64_t{0};

std::int64_t real_monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerS + now.tv_nsec;
}

long kernel_tid() { return static_cast<long>(::gettid()); }

// A C library function the simulator replaces, found once in the libraries after it, without a
// function-local static: the C++ runtime's guard for such a static may itself wait through
// syscall().
template <class Fn>
Fn next_definition(std::atomic<Fn> &slot, const char *name) {
    Fn fn = slot.load(std::memory_order_acquire);
    if (fn == nullptr) {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        slot.store(fn, std::memory_order_release);
    }
    return fn;
}

using SyscallFn = long (*)(long, ...);
std::atomic<SyscallFn> g_real_syscall{nullptr};
SyscallFn real_syscall() { return next_definition(g_real_syscall, "syscall"); }

// The C library's mutex functions: the simulator's own replace them for every caller (see
// pthread_mutex_lock below), and the clock's lock must not go through those; nor may those go
// through a sanitizer's, which has already seen the call that led to them.
using MutexFn = int (*)(pthread_mutex_t *);
using TimedLockFn = int (*)(pthread_mutex_t *, const timespec *);
std::atomic<MutexFn> g_real_mutex_lock{nullptr}, g_real_mutex_trylock{nullptr}, g_real_mutex_unlock{nullptr};
std::atomic<TimedLockFn> g_real_mutex_timedlock{nullptr};
MutexFn real_mutex_lock() { return next_definition(g_real_mutex_lock, "pthread_mutex_lock"); }
MutexFn real_mutex_trylock() { return next_definition(g_real_mutex_trylock, "pthread_mutex_trylock"); }
MutexFn real_mutex_unlock() { return next_definition(g_real_mutex_unlock, "pthread_mutex_unlock"); }
TimedLockFn real_mutex_timedlock() { return next_definition(g_real_mutex_timedlock, "pthread_mutex_timedlock"); }

// The clock's lock. The thread sanitizer ignores the lock and condition-variable calls made inside
// a sleep() or usleep() it intercepts, and the module's sleeps reach the simulator through its
// interceptor: under it, each lock and unlock also tells it of the order they impose.
// The wake-ups of waiting threads asked for under it go out once it is free, so that a thread
// woken does not run only to find it still taken.
class ClockMutex {
public:
    void lock() {
        real_mutex_lock()(&mutex_);
#ifdef ISPSIM_TSAN
        __tsan_acquire(this);
#endif
    }
    void unlock() {
        int *wake[kMaxWakes];
        const std::size_t n = wake_count_;
        std::copy(wake_, wake_ + n, wake);
        wake_count_ = 0;
#ifdef ISPSIM_TSAN
        __tsan_release(this);
#endif
        real_mutex_unlock()(&mutex_);
        for (std::size_t i = 0; i < n; ++i)
            real_syscall()(SYS_futex, wake[i], FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
    // With the lock held: wake the thread sleeping on word once the lock is free. The word lives
    // as long as the clock: a late wake-up is at worst a spurious one.
    void wake_after_unlock(int *word) {
        if (std::find(wake_, wake_ + wake_count_, word) != wake_ + wake_count_) return;
        if (wake_count_ < kMaxWakes) wake_[wake_count_++] = word;
    }

private:
    static constexpr std::size_t kMaxWakes = 2 * kMaxThreads;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    int *wake_[kMaxWakes] = {};
    std::size_t wake_count_ = 0;
};


// A thread as the virtual clock knows it; one per thread, registered at its first contact.
// Trivially destructible: a thread_local with a destructor registers it at the thread's first
// touch, which takes the dynamic loader's lock, and a module unloaded while one of its threads
// starts joins that thread under the same lock. A thread key's destructor unregisters it instead.
struct Participant {
    bool registered = false;
    long tid = 0;
    bool waiting = false;
    bool tool_wait = false;  // waiting in sim::sleep_until or sleep_for
    bool woken = false;
    bool woken_in_turn = false;  // woken, to go when its turn comes (see wake_waiters_locked)
    std::uint64_t deadline = 0;
    const int *word = nullptr;  // the futex word of a module wait, else null
    // In a replay: a module wait of the thread was ended by its stop flag. Its last calls then
    // keep no recorded times: the thread that stopped it may be joining it, and the clock cannot
    // move meanwhile.
    bool stopped = false;
    // In a replay: held for the recorded time of a call the module makes under its lock (the
    // thread holds the lock); and, running, on its way to such a call (it may be blocked on the
    // lock). A thread on its way to the lock does not keep the clock from moving while another
    // holds the lock in a held call: the clock must reach that call's time for the lock to free.
    bool in_lock_pin = false;
    bool lock_bound = false;
    // The word the thread sleeps on while it waits for its turn (one of Clock::turn_words): each
    // thread is woken alone, by the one that hands it the turn (see hand_over_locked), instead of
    // all at each change.
    int *turn = nullptr;
    // The mutexes the thread holds, taken while some call takes time in virtual time (written by
    // the thread alone; read by others while it waits).
    static constexpr int kMaxHeld = 8;
    std::atomic<const void *> held[kMaxHeld] = {};
    std::atomic<int> held_count{0};
    pthread_t self{};  // pthread_self(), for a join of the thread
};

// A thread created through pthread_create while virtual time is on, until it first meets the
// clock, ends, or is given up (kNewbornPatience). serial tells a slot's successive occupants apart.
struct Newborn {
    bool taken = false;  // start and arg not yet read by the thread (an atomic)
    bool pending = false;
    std::uint64_t serial = 0;
    std::int64_t born_real_ns = 0;
    void *(*start)(void *) = nullptr;
    void *arg = nullptr;
    int index = 0;        // in Clock::newborns
    pthread_key_t key{};  // newborn_key(), whose destructor notes an end without a contact
};

// Everything about time, under one lock.
struct Clock {
    ClockMutex mutex;
    double scale = 1.0;
    // Real time scaled: origin_us at origin_real_ns, then scale microseconds per real one.
    std::int64_t origin_real_ns = real_monotonic_ns();
    double origin_us = 0;
    // Virtual time.
    bool virtual_on = false;
    std::uint64_t virtual_us = 0;
    double pace = 0;  // virtual seconds per real second; 0 = as fast as possible
    std::int64_t pace_real_ns = 0;
    std::uint64_t pace_us = 0;
    Participant *threads[kMaxThreads] = {};
    std::size_t thread_count = 0;
    long process_id = 0;  // the first thread id of the process, read when virtual time began
    // The threads born through pthread_create since virtual time began that have not met the
    // clock yet: nothing moves until each arrives, ends, or has kept away for kNewbornPatience.
    Newborn newborns[kMaxThreads];
    // The words the threads sleep on, each one's from its first registration until it is neither
    // registered nor waiting.
    static constexpr std::size_t kTurnWords = 2 * kMaxThreads;
    int turn_words[kTurnWords] = {};
    bool turn_taken[kTurnWords] = {};
    std::uint64_t newborn_serial = 0;
    // The CPUs the thread that turned virtual time on could use before it was kept to one.
    cpu_set_t cpus_before{};
    bool pinned = false;
    // Called before time moves on (see sim::set_advance_hook) by the thread that set it, once
    // per quiet moment: releases counts the waits that have ended, and hook_at is its value when
    // the hook last ran. hook_wanted: the thread due asks the owner to run it.
    std::function<void()> advance_hook;
    Participant *hook_owner = nullptr;
    bool hook_wanted = false, hook_running = false;
    std::uint64_t releases = 0;
    std::uint64_t hook_at = ~std::uint64_t{0};
    // The real moment a known thread last began or ended a wait, or came or left: with a known
    // thread running, the time since is how long the clock has stood still for it.
    std::int64_t progress_real_ns = 0;
    // sim::end_tool_waits(): the driving thread's waits end at once.
    bool tool_waits_ended = false;
    // The module threads' timed waits since reset, in static storage: recording allocates nothing.
    sim::TimedWait waits[kMaxWaits];
    std::size_t wait_count = 0;
};

// Never destroyed: threads may still wait or leave while the process exits.
Clock &clock_state() {
    alignas(Clock) static unsigned char storage[sizeof(Clock)];
    static Clock *instance = new (storage) Clock;
    return *instance;
}

std::atomic<bool> g_virtual{false};  // a copy of virtual_on for the fast path
// Some platform call takes time (sim::set_call_duration): only then do a known thread's waits for
// a mutex, the setters' gate or a join wait in virtual time; without, they block outside the
// simulator, holding the clock, and every run goes as it always has.
std::atomic<bool> g_timed_calls{false};
thread_local Participant t_self;
// The calling thread's slot among the newborns and its serial there; -1: not a newborn.
thread_local int t_newborn_slot = -1;
thread_local std::uint64_t t_newborn_serial = 0;

double scaled_us_locked(const Clock &c, std::int64_t real_ns) {
    return c.origin_us + static_cast<double>(real_ns - c.origin_real_ns) / 1e3 * c.scale;
}

std::uint64_t now_locked(const Clock &c) {
    return c.virtual_on ? c.virtual_us
                        : static_cast<std::uint64_t>(scaled_us_locked(c, real_monotonic_ns()));
}

pthread_key_t leave_key();
void hand_over_locked(Clock &c);
void wake_waiters_locked(Clock &c, const int *word);

void note_progress_locked(Clock &c) { c.progress_real_ns = real_monotonic_ns(); }

// Ends the calling thread's time as a newborn, if it still has one: it has met the clock or ends.
void forget_newborn_locked(Clock &c) {
    if (t_newborn_slot < 0) return;
    Newborn &n = c.newborns[t_newborn_slot];
    if (n.pending && n.serial == t_newborn_serial) n.pending = false;
    t_newborn_slot = -1;
}

// The thread's turn word, taken at registration and given back once it is out of the clock.
bool take_turn_word_locked(Clock &c, Participant &p) {
    for (std::size_t i = 0; i < Clock::kTurnWords && p.turn == nullptr; ++i)
        if (!c.turn_taken[i]) {
            c.turn_taken[i] = true;
            p.turn = &c.turn_words[i];
        }
    return p.turn != nullptr;
}

void give_back_turn_word_locked(Clock &c, Participant &p) {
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

void unregister_locked(Clock &c, Participant &p) {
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
void wake_locked(Clock &c, Participant &q) {
    __atomic_store_n(q.turn, 1, __ATOMIC_RELEASE);
    c.mutex.wake_after_unlock(q.turn);
}

// The calling thread p waits, unlocked, until a thread hands it the turn or, if given, until the
// real moment until; then it has the lock again.
void block_locked(std::unique_lock<ClockMutex> &lock, Participant &p,
                  const std::chrono::steady_clock::time_point *until = nullptr) {
    int *const turn = p.turn;
    __atomic_store_n(turn, 0, __ATOMIC_RELAXED);
    lock.unlock();
    timespec rest{};
    const timespec *timeout = nullptr;
    if (until != nullptr) {
        const std::int64_t left = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(*until - std::chrono::steady_clock::now())
                   .count());
        rest = {static_cast<time_t>(left / kNsPerS), static_cast<long>(left % kNsPerS)};
        timeout = &rest;
    }
    if (__atomic_load_n(turn, __ATOMIC_ACQUIRE) == 0)
        real_syscall()(SYS_futex, turn, FUTEX_WAIT_PRIVATE, 0, timeout, nullptr, 0);
    lock.lock();
}

// Unregisters every thread: virtual time is over, each waiting thread goes back to real time.
void forget_threads_locked(Clock &c) {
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
    std::lock_guard<ClockMutex> lock(c.mutex);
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
    std::lock_guard<ClockMutex> lock(c.mutex);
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
bool newborn_on_its_way_locked(Clock &c, std::chrono::steady_clock::time_point *until = nullptr) {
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
        if (!waiting_for_one || n.born_real_ns + patience < first_give_up) first_give_up = n.born_real_ns + patience;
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
bool lock_held_in_pin_locked(const Clock &c, const Participant &q) {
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
        if (q.deadline < p.deadline ||
            (q.deadline == p.deadline && born_before(c, q.tid, p.tid)))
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
std::chrono::steady_clock::time_point paced_moment(const Clock &c, std::uint64_t us) {
    const double real_ns = static_cast<double>(c.pace_real_ns) +
                           static_cast<double>(us - std::min(us, c.pace_us)) * 1e3 / c.pace;
    return std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(static_cast<std::int64_t>(real_ns)));
}

enum class Outcome { Due, Woken, Left, Ended, Acquired };

// The owner runs the hook, unlocked; meanwhile nothing moves.
void run_hook_locked(Clock &c, std::unique_lock<ClockMutex> &lock) {
    c.hook_wanted = false;
    c.hook_running = true;
    c.hook_at = c.releases;
    const std::function<void()> hook = c.advance_hook;
    lock.unlock();
    hook();
    lock.lock();
    c.hook_running = false;
    hand_over_locked(c);
}

// True when time, about to move, should wait for the hook first: one is set, it has not run at
// this quiet moment, and its owner waits where it may run it (in sim::sleep_until, not inside a
// module call, whose waits the thread sanitizer cannot follow the hook's locks in).
bool hook_due_locked(const Clock &c) {
    return c.advance_hook && c.hook_at != c.releases && c.hook_owner != nullptr &&
           c.hook_owner->registered && c.hook_owner->waiting && c.hook_owner->tool_wait;
}

// A wait in virtual time: until deadline (kNever: only a wake-up ends it) or a wake-up of word.
struct WaitOptions {
    std::uint64_t deadline = 0;
    const int *word = nullptr;  // the futex word (or mutex) whose wake-up ends the wait, or null
    // A newcomer's wait, or a replayed call's: gives up its turn after patience and goes ahead.
    bool newcomer = false;
    std::chrono::steady_clock::duration patience = kNewcomerPatience;
    bool tool_wait = false;  // in sim::sleep_until or sleep_for
    // A wait for a mutex a known thread holds: ends (Acquired) once the calling thread takes it.
    pthread_mutex_t *mutex = nullptr;
};

// Waits in virtual time as the options say. Left: virtual time was turned off meanwhile (the
// caller finishes the wait in real time).
Outcome virtual_wait_locked(Clock &c, std::unique_lock<ClockMutex> &lock, Participant &p, const WaitOptions &o) {
    const bool newcomer = o.newcomer, tool_wait = o.tool_wait;
    p.waiting = true;
    p.tool_wait = tool_wait;
    p.woken = false;
    p.woken_in_turn = false;
    p.deadline = o.deadline;
    p.word = o.word;
    note_progress_locked(c);
    hand_over_locked(c);
    const auto give_up = std::chrono::steady_clock::now() + o.patience;
    bool first_look = true;
    Outcome outcome;
    for (;;) {
        if (!c.virtual_on || !p.registered) {
            outcome = Outcome::Left;
            break;
        }
        if (tool_wait && c.tool_waits_ended) {
            outcome = Outcome::Ended;
            break;
        }
        if (p.woken) {
            outcome = Outcome::Woken;
            break;
        }
        if (o.mutex != nullptr && first_look && real_mutex_trylock()(o.mutex) == 0) {
            outcome = Outcome::Acquired;  // freed before the holder could see this thread wait
            break;
        }
        first_look = false;
        if (c.hook_running) {
            block_locked(lock, p);
            continue;
        }
        if (c.hook_wanted && c.hook_owner == &p) {
            run_hook_locked(c, lock);
            continue;
        }
        bool held_by_newborn = false;
        std::chrono::steady_clock::time_point newborn_given_up{};
        if (first_due_locked(c, p, &held_by_newborn, &newborn_given_up)) {
            if (o.mutex != nullptr && p.deadline != kNever) {
                // Its turn, after the holder let go: it takes the mutex, or waits for the one
                // that took it meanwhile.
                if (real_mutex_trylock()(o.mutex) == 0) {
                    outcome = Outcome::Acquired;
                    break;
                }
                p.deadline = kNever;
                hand_over_locked(c);  // the turn falls to another
            }
            if (p.deadline == kNever) {  // only a wake-up ends it
                block_locked(lock, p);
                continue;
            }
            if (p.deadline > c.virtual_us && hook_due_locked(c)) {
                // Every known thread waits and time is about to move: the hook sees the moment
                // as it is, run by its owner; then look again.
                if (c.hook_owner == &p) {
                    run_hook_locked(c, lock);
                } else {
                    c.hook_wanted = true;
                    hand_over_locked(c);
                    block_locked(lock, p);
                }
                continue;
            }
            if (c.pace > 0 && p.deadline > c.virtual_us) {
                const auto moment = paced_moment(c, p.deadline);
                if (std::chrono::steady_clock::now() < moment) {
                    block_locked(lock, p, &moment);
                    continue;
                }
            }
            c.virtual_us = std::max(c.virtual_us, p.deadline);
            outcome = p.woken_in_turn ? Outcome::Woken : Outcome::Due;
            break;
        }
        if (held_by_newborn) {
            // It announces itself at its first contact, ends, or is given up.
            block_locked(lock, p, &newborn_given_up);
        } else if (newcomer) {
            block_locked(lock, p, &give_up);
            if (std::chrono::steady_clock::now() >= give_up) {
                outcome = Outcome::Due;
                break;
            }
        } else {
            block_locked(lock, p);
        }
    }
    p.waiting = false;
    p.tool_wait = false;
    p.word = nullptr;
    p.in_lock_pin = false;
    give_back_turn_word_locked(c, p);
    ++c.releases;
    note_progress_locked(c);
    return outcome;
}

// The time scale as the waits read it, without the clock's lock; set_time_scale() keeps it.
std::atomic<double> g_scale{1.0};

using TimeFn = time_t (*)(time_t *);
std::atomic<TimeFn> g_real_time{nullptr};

time_t real_time(time_t *out) { return next_definition(g_real_time, "time")(out); }

timespec to_timespec(std::int64_t ns) {
    return {static_cast<time_t>(ns / kNsPerS), static_cast<long>(ns % kNsPerS)};
}

// Waits for real, scaled: ns of the caller's time, ended early when word (if any) is woken.
// Returns like the futex call: 0 when woken, -1 with errno ETIMEDOUT or EAGAIN.
long real_scaled_wait(const int *word, int expected, std::int64_t ns) {
    const double scale = g_scale.load(std::memory_order_relaxed);
    const std::int64_t deadline =
        real_monotonic_ns() + static_cast<std::int64_t>(static_cast<double>(ns) / scale);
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
        const timespec rest = to_timespec(left);
        const long rc = real_syscall()(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, &rest,
                                       nullptr, 0);
        if (rc == 0 || errno != EINTR) return rc;
    }
}

// Any wait of a thread: ns of its time, in virtual time when that is on, else real and scaled.
// word and expected: a module wait on a stop flag, which a wake-up of the word ends.
long timed_wait(const int *word, int expected, std::int64_t ns, bool tool_wait = false) {
    sim::detail::virtual_contact();
    Clock &c = clock_state();
    if (g_virtual.load(std::memory_order_acquire)) {
        std::unique_lock<ClockMutex> lock(c.mutex);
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
            switch (virtual_wait_locked(c, lock, t_self, o)) {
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

// A module thread's timed wait on its stop flag, recorded, then waited.
long module_timed_wait(const int *word, int expected, const timespec *timeout) {
    const std::int64_t asked =
        static_cast<std::int64_t>(timeout->tv_sec) * kNsPerS + timeout->tv_nsec;
    // A thread's first wait is its first contact: it takes its turn before it is numbered.
    sim::detail::virtual_contact();
    {
        Clock &c = clock_state();
        std::lock_guard<ClockMutex> lock(c.mutex);
        if (c.wait_count < kMaxWaits)
            c.waits[c.wait_count++] = {sim::thread_number(), static_cast<std::uint64_t>(asked / 1000)};
    }
    return timed_wait(word, expected, asked);
}

// A module thread's untimed futex wait (the setters' gate, in the futex's bitset form): in virtual
// time a known thread waits for the word's wake-up as for a stop flag's, so that time may move
// while it waits (the thread it waits for may be inside a platform call that takes time).
long untimed_wait(const int *word, int expected, const long (&a)[6]) {
    if (g_timed_calls.load(std::memory_order_relaxed) && g_virtual.load(std::memory_order_acquire) &&
        t_self.registered) {
        Clock &c = clock_state();
        std::unique_lock<ClockMutex> lock(c.mutex);
        if (c.virtual_on && t_self.registered) {
            if (__atomic_load_n(word, __ATOMIC_SEQ_CST) != expected) {
                errno = EAGAIN;
                return -1;
            }
            WaitOptions o;
            o.deadline = kNever;
            o.word = word;
            if (virtual_wait_locked(c, lock, t_self, o) != Outcome::Left) return 0;
        }
    }
    return real_syscall()(SYS_futex, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// A wake-up of a futex word: the virtual waiters on it go at once.
void wake_virtual_waiters(const int *word) {
    if (!g_virtual.load(std::memory_order_acquire)) return;
    Clock &c = clock_state();
    std::lock_guard<ClockMutex> lock(c.mutex);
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
        t_self.held[i].store(t_self.held[n - 1].load(std::memory_order_relaxed), std::memory_order_relaxed);
        t_self.held_count.store(n - 1, std::memory_order_release);
        return;
    }
}

// True when a known thread other than the caller holds m.
bool held_by_known_locked(const Clock &c, const void *m) {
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
        std::unique_lock<ClockMutex> lock(c.mutex);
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
        const Outcome outcome = virtual_wait_locked(c, lock, t_self, o);
        g_mutex_waiters.fetch_sub(1);
        if (outcome == Outcome::Acquired) {
            note_held(m);
            return 0;
        }
    }
}

// Only one thread of a virtual-time run goes at a time, each handing the turn to the next: on one
// CPU a hand-off costs a fraction of one between CPUs. The thread turning virtual time on keeps to
// the CPU it is on, and the threads it creates meanwhile (the module's) inherit that; it gets its
// CPUs back when virtual time ends. Real time keeps every CPU.
void pin_to_one_cpu_locked(Clock &c) {
    if (c.pinned || sched_getaffinity(0, sizeof c.cpus_before, &c.cpus_before) != 0) return;
    const int cpu = sched_getcpu();
    if (cpu < 0 || !CPU_ISSET(cpu, &c.cpus_before)) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    c.pinned = sched_setaffinity(0, sizeof one, &one) == 0;
}

void unpin_locked(Clock &c) {
    if (!c.pinned) return;
    sched_setaffinity(0, sizeof c.cpus_before, &c.cpus_before);
    c.pinned = false;
}

using PthreadCreateFn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
std::atomic<PthreadCreateFn> g_real_pthread_create{nullptr};

PthreadCreateFn real_pthread_create() { return next_definition(g_real_pthread_create, "pthread_create"); }

}  // namespace

namespace sim {

void set_time_scale(double speed) {
    Clock &c = clock_state();
    std::lock_guard<ClockMutex> lock(c.mutex);
    const std::int64_t now = real_monotonic_ns();
    c.origin_us = scaled_us_locked(c, now);
    c.origin_real_ns = now;
    c.scale = speed > 0 ? speed : 1.0;
    g_scale.store(c.scale, std::memory_order_relaxed);
}

double time_scale() {
    Clock &c = clock_state();
    std::lock_guard<ClockMutex> lock(c.mutex);
    return c.scale;
}

void set_virtual_time(bool on, double pace) {
    Clock &c = clock_state();
    std::lock_guard<ClockMutex> lock(c.mutex);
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

void set_advance_hook(std::function<void()> hook) {
    Clock &c = clock_state();
    std::lock_guard<ClockMutex> lock(c.mutex);
    c.advance_hook = std::move(hook);
    c.hook_owner = c.advance_hook && t_self.registered ? &t_self : nullptr;
    c.hook_wanted = false;
    c.hook_at = ~std::uint64_t{0};
}

std::uint64_t now_us() {
    Clock &c = clock_state();
    std::lock_guard<ClockMutex> lock(c.mutex);
    return now_locked(c);
}

std::uint64_t now_ns() {
    Clock &c = clock_state();
    std::lock_guard<ClockMutex> lock(c.mutex);
    if (c.virtual_on) return c.virtual_us * 1000;
    return static_cast<std::uint64_t>(std::max(0.0, scaled_us_locked(c, real_monotonic_ns()) * 1e3));
}

void sleep_until(std::uint64_t us) {
    for (;;) {
        std::uint64_t now;
        {
            Clock &c = clock_state();
            std::lock_guard<ClockMutex> lock(c.mutex);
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
    std::lock_guard<ClockMutex> lock(c.mutex);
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
        std::lock_guard<ClockMutex> lock(c.mutex);
        if (!c.virtual_on) return stall;
        // A thread the simulator knows to wait for a child is the better answer than any other
        // running one.
        for (std::size_t i = 0; i < c.thread_count; ++i) {
            const Participant &q = *c.threads[i];
            if (q.waiting) continue;
            if (tid == 0 || (detail::waited_child(tid) == 0 && detail::waited_child(q.tid) != 0)) tid = q.tid;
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
            for (std::size_t i = 0; i < n; ++i) stall.child_command += text[i] == '\0' ? ' ' : text[i];
            while (!stall.child_command.empty() && stall.child_command.back() == ' ') stall.child_command.pop_back();
        }
    }
    return stall;
}

void end_tool_waits() {
    Clock &c = clock_state();
    std::lock_guard<ClockMutex> lock(c.mutex);
    c.tool_waits_ended = true;
    hand_over_locked(c);
}

std::vector<TimedWait> timed_waits() {
    Clock &c = clock_state();
    std::lock_guard<ClockMutex> lock(c.mutex);
    return {c.waits, c.waits + c.wait_count};
}

namespace detail {

void reset_clock() {
    set_virtual_time(false);
    Clock &c = clock_state();
    std::lock_guard<ClockMutex> lock(c.mutex);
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
    std::unique_lock<ClockMutex> lock(c.mutex);
    if (!c.virtual_on || t_self.registered) return;
    register_locked(c, t_self);
    // A newcomer is due now: it waits until no other known thread runs and those before it in
    // thread-id order have had their turn.
    WaitOptions o;
    o.deadline = c.virtual_us;
    o.newcomer = true;
    virtual_wait_locked(c, lock, t_self, o);
}

void replay_pin(std::uint64_t us, bool locked) {
    if (!g_virtual.load(std::memory_order_acquire) || !t_self.registered) return;
    Clock &c = clock_state();
    std::unique_lock<ClockMutex> lock(c.mutex);
    t_self.lock_bound = false;
    if (!c.virtual_on || us <= c.virtual_us || t_self.stopped) return;
    t_self.in_lock_pin = locked;
    WaitOptions o;
    o.deadline = us;
    o.newcomer = true;
    o.patience = kReplayPatience;
    virtual_wait_locked(c, lock, t_self, o);
}

void replay_lock_bound() {
    if (!g_virtual.load(std::memory_order_acquire) || !t_self.registered) return;
    Clock &c = clock_state();
    std::lock_guard<ClockMutex> lock(c.mutex);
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
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

}  // namespace detail
}  // namespace sim

SIM_API unsigned int sleep(unsigned int seconds) {
    timed_wait(nullptr, 0, static_cast<std::int64_t>(seconds) * kNsPerS);
    return 0;
}

SIM_API int usleep(useconds_t microseconds) {
    timed_wait(nullptr, 0, static_cast<std::int64_t>(microseconds) * 1000);
    return 0;
}

// The calendar follows virtual time for the threads it knows.
SIM_API time_t time(time_t *out) {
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
                                     reinterpret_cast<const timespec *>(a[3]));
        if (op == FUTEX_WAIT_BITSET_PRIVATE && a[3] == 0) return untimed_wait(word, static_cast<int>(a[2]), a);
        if (op == FUTEX_WAKE_BITSET_PRIVATE) wake_virtual_waiters(word);
        if (op == FUTEX_WAKE_PRIVATE) {
            wake_virtual_waiters(word);
            const long rc = real_syscall()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
            // In a replay, a wake-up of a stop flag is one of the thread's recorded steps.
            if (sim::ReplaySource *replay = sim::detail::replay_source()) {
                replay->woke();
                if (const std::uint64_t until = replay->hold_until()) sim::detail::replay_pin(until, false);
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
    if (!g_virtual.load(std::memory_order_acquire)) return real_pthread_create()(thread, attr, start, arg);
    Clock &c = clock_state();
    const pthread_key_t key = newborn_key();
    std::size_t slot = kMaxThreads;
    {
        std::lock_guard<ClockMutex> lock(c.mutex);
        if (c.virtual_on) {
            for (std::size_t i = 0; i < kMaxThreads && slot == kMaxThreads; ++i)
                if (!__atomic_load_n(&c.newborns[i].taken, __ATOMIC_ACQUIRE) && !c.newborns[i].pending) slot = i;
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
        std::lock_guard<ClockMutex> lock(c.mutex);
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
    if (!g_timed_calls.load(std::memory_order_relaxed) || !g_virtual.load(std::memory_order_acquire))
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
    if (rc == 0 && g_timed_calls.load(std::memory_order_relaxed) && g_virtual.load(std::memory_order_acquire))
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
    if (g_timed_calls.load(std::memory_order_relaxed) && g_virtual.load(std::memory_order_acquire) &&
        t_self.registered) {
        Clock &c = clock_state();
        std::unique_lock<ClockMutex> lock(c.mutex);
        for (std::size_t i = 0; c.virtual_on && t_self.registered && i < c.thread_count; ++i) {
            const Participant &q = *c.threads[i];
            if (&q == &t_self || pthread_equal(q.self, thread) == 0) continue;
            WaitOptions o;
            o.deadline = kNever;
            o.word = reinterpret_cast<const int *>(&q);
            virtual_wait_locked(c, lock, t_self, o);
            break;
        }
    }
    return next_definition(g_real_join, "pthread_join")(thread, result);
}
