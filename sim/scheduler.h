// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The virtual clock's scheduler as the simulator's C library replacements (clock_interpose.cpp)
// and the tests see it: the clock's state and lock, the threads it knows, and the rules of who
// goes next (sim/clock.cpp).
#pragma once

#include <dlfcn.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "common/thread_safety.h"
#include "sim/sim.h"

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

namespace sim::sched {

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
// The deadline of a wait that only a wake-up ends.
constexpr std::uint64_t kNever = ~std::uint64_t{0};

std::int64_t real_monotonic_ns();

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
SyscallFn real_syscall();

// The C library's mutex functions: the simulator's own replace them for every caller (see
// pthread_mutex_lock in clock_interpose.cpp), and the clock's lock must not go through those; nor may those go
// through a sanitizer's, which has already seen the call that led to them.
using MutexFn = int (*)(pthread_mutex_t *);
MutexFn real_mutex_lock();
MutexFn real_mutex_trylock();
MutexFn real_mutex_unlock();

// The clock's lock. The thread sanitizer ignores the lock and condition-variable calls made inside
// a sleep() or usleep() it intercepts, and the module's sleeps reach the simulator through its
// interceptor: under it, each lock and unlock also tells it of the order they impose.
// The wake-ups of waiting threads asked for under it go out once it is free, so that a thread
// woken does not run only to find it still taken. clang's thread-safety analysis checks that every
// field of the Clock is touched only with it held.
class ISPCTL_CAPABILITY("mutex") ClockMutex {
public:
    void lock() ISPCTL_ACQUIRE() {
        real_mutex_lock()(&mutex_);
#ifdef ISPSIM_TSAN
        __tsan_acquire(this);
#endif
    }
    void unlock() ISPCTL_RELEASE() {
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
    void wake_after_unlock(int *word) ISPCTL_REQUIRES(this) {
        if (std::find(wake_, wake_ + wake_count_, word) != wake_ + wake_count_) return;
        if (wake_count_ < kMaxWakes) wake_[wake_count_++] = word;
    }

private:
    static constexpr std::size_t kMaxWakes = 2 * kMaxThreads;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    int *wake_[kMaxWakes] ISPCTL_GUARDED_BY(this) = {};
    std::size_t wake_count_ ISPCTL_GUARDED_BY(this) = 0;
};

// Holds a ClockMutex for its lifetime, or until it lets go of it early (a scoped lock that clang's
// analysis follows, which std::lock_guard and std::unique_lock are not). A wait that must let go
// of the lock meanwhile unlocks and locks the ClockMutex itself.
class ISPCTL_SCOPED_CAPABILITY ClockLock {
public:
    explicit ClockLock(ClockMutex &mutex) ISPCTL_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~ClockLock() ISPCTL_RELEASE() {
        if (held_) mutex_.unlock();
    }
    ClockLock(const ClockLock &) = delete;
    ClockLock &operator=(const ClockLock &) = delete;
    void unlock() ISPCTL_RELEASE() {
        held_ = false;
        mutex_.unlock();
    }

private:
    ClockMutex &mutex_;
    bool held_ = true;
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

// Everything about time, under one lock: every field but the lock itself is read and written only
// with it held.
struct Clock {
    ClockMutex mutex;
    double scale ISPCTL_GUARDED_BY(mutex) = 1.0;
    // Real time scaled: origin_us at origin_real_ns, then scale microseconds per real one.
    std::int64_t origin_real_ns ISPCTL_GUARDED_BY(mutex) = real_monotonic_ns();
    double origin_us ISPCTL_GUARDED_BY(mutex) = 0;
    // Virtual time.
    bool virtual_on ISPCTL_GUARDED_BY(mutex) = false;
    std::uint64_t virtual_us ISPCTL_GUARDED_BY(mutex) = 0;
    // Virtual seconds per real second; 0 = as fast as possible.
    double pace ISPCTL_GUARDED_BY(mutex) = 0;
    std::int64_t pace_real_ns ISPCTL_GUARDED_BY(mutex) = 0;
    std::uint64_t pace_us ISPCTL_GUARDED_BY(mutex) = 0;
    Participant *threads[kMaxThreads] ISPCTL_GUARDED_BY(mutex) = {};
    std::size_t thread_count ISPCTL_GUARDED_BY(mutex) = 0;
    // The first thread id of the process, read when virtual time began.
    long process_id ISPCTL_GUARDED_BY(mutex) = 0;
    // The threads born through pthread_create since virtual time began that have not met the
    // clock yet: nothing moves until each arrives, ends, or has kept away for kNewbornPatience.
    Newborn newborns[kMaxThreads] ISPCTL_GUARDED_BY(mutex);
    // The words the threads sleep on, each one's from its first registration until it is neither
    // registered nor waiting.
    static constexpr std::size_t kTurnWords = 2 * kMaxThreads;
    int turn_words[kTurnWords] ISPCTL_GUARDED_BY(mutex) = {};
    bool turn_taken[kTurnWords] ISPCTL_GUARDED_BY(mutex) = {};
    std::uint64_t newborn_serial ISPCTL_GUARDED_BY(mutex) = 0;
    // The CPUs the thread that turned virtual time on could use before it was kept to one.
    cpu_set_t cpus_before ISPCTL_GUARDED_BY(mutex){};
    bool pinned ISPCTL_GUARDED_BY(mutex) = false;
    // Called before time moves on (see sim::set_advance_hook) by the thread that set it, once
    // per quiet moment: releases counts the waits that have ended, and hook_at is its value when
    // the hook last ran. hook_wanted: the thread due asks the owner to run it.
    std::function<void()> advance_hook ISPCTL_GUARDED_BY(mutex);
    Participant *hook_owner ISPCTL_GUARDED_BY(mutex) = nullptr;
    bool hook_wanted ISPCTL_GUARDED_BY(mutex) = false;
    bool hook_running ISPCTL_GUARDED_BY(mutex) = false;
    std::uint64_t releases ISPCTL_GUARDED_BY(mutex) = 0;
    std::uint64_t hook_at ISPCTL_GUARDED_BY(mutex) = ~std::uint64_t{0};
    // The real moment a known thread last began or ended a wait, or came or left: with a known
    // thread running, the time since is how long the clock has stood still for it.
    std::int64_t progress_real_ns ISPCTL_GUARDED_BY(mutex) = 0;
    // sim::end_tool_waits(): the driving thread's waits end at once.
    bool tool_waits_ended ISPCTL_GUARDED_BY(mutex) = false;
    // The module threads' timed waits since reset, in static storage: recording allocates nothing.
    sim::TimedWait waits[kMaxWaits] ISPCTL_GUARDED_BY(mutex);
    std::size_t wait_count ISPCTL_GUARDED_BY(mutex) = 0;
};

// The one clock of the process; never destroyed: threads may still wait or leave while it exits.
Clock &clock_state();

extern std::atomic<bool> g_virtual;  // a copy of virtual_on for the fast path
// Some platform call takes time (sim::set_call_duration): only then do a known thread's waits for
// a mutex, the setters' gate or a join wait in virtual time; without, they block outside the
// simulator, holding the clock, and every run goes as it always has.
extern std::atomic<bool> g_timed_calls;
// The calling thread as the clock knows it.
extern constinit thread_local Participant t_self;

// The clock's time now, in microseconds: virtual, or real time scaled.
std::uint64_t now_locked(const Clock &c) ISPCTL_REQUIRES(c.mutex);
// Makes the calling thread's participant p known to the clock (its first contact).
void register_locked(Clock &c, Participant &p) ISPCTL_REQUIRES(c.mutex);

// ---- Who goes next ----

// True when thread a was created before thread b. The kernel hands out ids in rising order and
// wraps at its limit (often 32768, soon reached on a busy machine); the process's own id is the
// first of its threads, so an id below it was handed out after a wrap and is younger.
bool born_before(const Clock &c, long a, long b) ISPCTL_REQUIRES(c.mutex);

// True when no known thread runs but p (or one on its way to the module's lock while another
// holds it in a replay) and p is the first due (earliest deadline, then earliest created) of the
// waiting ones; newborns aside.
bool first_of_known_locked(const Clock &c, const Participant &p) ISPCTL_REQUIRES(c.mutex);

// True when p may go: it is the first of the known threads and no newborn is on its way (until:
// as for newborn_on_its_way_locked).
bool first_due_locked(Clock &c, const Participant &p, bool *held_by_newborn,
                      std::chrono::steady_clock::time_point *until) ISPCTL_REQUIRES(c.mutex);

// True while a thread born since virtual time began has not yet met the clock; until, if given,
// learns the real moment at which the earliest such thread will have kept away too long.
bool newborn_on_its_way_locked(Clock &c, std::chrono::steady_clock::time_point *until = nullptr)
    ISPCTL_REQUIRES(c.mutex);

// A wake-up of word: a timed wait on it (a stop flag's) ends at once, or, while some call takes
// time, when its turn comes now; a wait that only a wake-up ends (for a mutex, the setters' gate,
// a join) becomes due now, and so takes its turn among the threads due at this instant, one at a
// time, as any other.
void wake_waiters_locked(Clock &c, const int *word) ISPCTL_REQUIRES(c.mutex);

// After any change, wakes the waiting threads that may now go on: each one whose wait has ended
// (woken, virtual time over, tool waits ended), the hook's owner when it is asked to run it, and
// the first due; none but the hook's runner while the hook runs. The calling thread looks again
// by itself.
void hand_over_locked(Clock &c) ISPCTL_REQUIRES(c.mutex);

// ---- Waits ----

enum class Outcome { Due, Woken, Left, Ended, Acquired };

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
// The wait lets go of c.mutex while it sleeps and holds it again when it returns.
Outcome virtual_wait_locked(Clock &c, Participant &p, const WaitOptions &o)
    ISPCTL_REQUIRES(c.mutex);

// Any wait of a thread: ns of its time, in virtual time when that is on, else real and scaled.
// word and expected: a module wait on a stop flag, which a wake-up of the word ends. Returns like
// the futex call: 0 when woken, -1 with errno ETIMEDOUT or EAGAIN.
long timed_wait(const int *word, int expected, std::int64_t ns, bool tool_wait = false);

// ---- Threads born while virtual time is on ----

// The key whose destructor notes a newborn's end without a contact; read outside the clock's lock.
pthread_key_t newborn_key();
// A newborn's first steps: it notes its slot, frees the slot's start and arg, then runs as it was
// asked to. It runs before a sanitizer that wraps thread starts has set the thread up (the
// sanitizer's start function is the one it calls), so it takes no lock, uses only atomics and
// plain stores, and is not instrumented.
void *newborn_start(void *slot);

}  // namespace sim::sched
