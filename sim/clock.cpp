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
// on; a thread born meanwhile is waited for until it comes. Each known thread is running or
// waiting. Time moves only while none is running, to the earliest deadline; the threads due then
// are released one at a time, in the order in which they were created (their kernel thread ids,
// allowing for the ids' wrap), each when the one before it waits again or ends. A thread
// blocked anywhere else (a child process, a lock) is running until it comes back. A wait ended
// by a wake-up (Exit raising a stop flag) is released at once.
#include <dirent.h>
#include <pthread.h>
#include <dlfcn.h>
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

// The clock's lock. The thread sanitizer ignores the lock and condition-variable calls made inside
// a sleep() or usleep() it intercepts, and the module's sleeps reach the simulator through its
// interceptor: under it, each lock and unlock also tells it of the order they impose.
class ClockMutex {
public:
    void lock() {
        mutex_.lock();
#ifdef ISPSIM_TSAN
        __tsan_acquire(this);
#endif
    }
    void unlock() {
#ifdef ISPSIM_TSAN
        __tsan_release(this);
#endif
        mutex_.unlock();
    }

private:
    std::mutex mutex_;
};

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

std::int64_t real_monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerS + now.tv_nsec;
}

long kernel_tid() { return static_cast<long>(::gettid()); }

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
};

// Everything about time, under one lock.
struct Clock {
    ClockMutex mutex;
    std::condition_variable_any changed;  // a thread started or stopped waiting, woke, or left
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
    // Threads of the process the clock leaves alone: those alive when virtual time began, and
    // newborn ones that never came to it within kNewbornPatience. Any other thread is a newborn
    // on its way to its first contact, and nothing moves until it arrives (or ends).
    std::vector<long> outside;
    std::vector<std::pair<long, std::int64_t>> newborn_seen;  // tid, real ns first seen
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
thread_local Participant t_self;

double scaled_us_locked(const Clock &c, std::int64_t real_ns) {
    return c.origin_us + static_cast<double>(real_ns - c.origin_real_ns) / 1e3 * c.scale;
}

std::uint64_t now_locked(const Clock &c) {
    return c.virtual_on ? c.virtual_us
                        : static_cast<std::uint64_t>(scaled_us_locked(c, real_monotonic_ns()));
}

pthread_key_t leave_key();

void note_progress_locked(Clock &c) { c.progress_real_ns = real_monotonic_ns(); }

void register_locked(Clock &c, Participant &p) {
    if (p.registered || c.thread_count == kMaxThreads) return;
    pthread_setspecific(leave_key(), &p);
    p.registered = true;
    p.tid = kernel_tid();
    p.waiting = false;
    p.stopped = false;
    p.lock_bound = false;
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
    note_progress_locked(c);
    c.changed.notify_all();
}

// Unregisters every thread: virtual time is over, each waiting thread goes back to real time.
void forget_threads_locked(Clock &c) {
    for (std::size_t i = 0; i < c.thread_count; ++i) c.threads[i]->registered = false;
    c.thread_count = 0;
    c.hook_owner = nullptr;
    c.hook_wanted = false;
    c.changed.notify_all();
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

std::vector<long> task_ids() {
    std::vector<long> ids;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.') ids.push_back(std::atol(entry->d_name));
        closedir(dir);
    }
    return ids;
}

bool contains(const std::vector<long> &ids, long id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// True while a thread born since virtual time began has not yet met the clock.
bool newborn_on_its_way_locked(Clock &c) {
    const std::int64_t now = real_monotonic_ns();
    const std::int64_t patience =
        std::chrono::duration_cast<std::chrono::nanoseconds>(kNewbornPatience).count();
    bool waiting_for_one = false;
    for (long id : task_ids()) {
        if (contains(c.outside, id)) continue;
        bool known = false;
        for (std::size_t i = 0; i < c.thread_count && !known; ++i) known = c.threads[i]->tid == id;
        if (known) continue;
        auto seen = std::find_if(c.newborn_seen.begin(), c.newborn_seen.end(),
                                 [id](const auto &entry) { return entry.first == id; });
        if (seen == c.newborn_seen.end()) {
            c.newborn_seen.emplace_back(id, now);
            waiting_for_one = true;
        } else if (now - seen->second > patience) {
            c.outside.push_back(id);  // it does not take part
        } else {
            waiting_for_one = true;
        }
    }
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

// True when p may go: no known thread runs (but one on its way to the module's lock while
// another holds it in a replay) and p is the first due (earliest deadline, then earliest
// created) of the waiting ones.
bool first_due_locked(Clock &c, const Participant &p, bool *held_by_newborn) {
    *held_by_newborn = false;
    for (std::size_t i = 0; i < c.thread_count; ++i) {
        const Participant &q = *c.threads[i];
        if (&q == &p) continue;
        if (!q.waiting && q.lock_bound && lock_held_in_pin_locked(c, q)) continue;
        if (!q.waiting) return false;
        if (q.deadline < p.deadline ||
            (q.deadline == p.deadline && born_before(c, q.tid, p.tid)))
            return false;
    }
    *held_by_newborn = newborn_on_its_way_locked(c);
    return !*held_by_newborn;
}

// The real moment at which virtual time may reach us, at the pace in force.
std::chrono::steady_clock::time_point paced_moment(const Clock &c, std::uint64_t us) {
    const double real_ns = static_cast<double>(c.pace_real_ns) +
                           static_cast<double>(us - std::min(us, c.pace_us)) * 1e3 / c.pace;
    return std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(static_cast<std::int64_t>(real_ns)));
}

enum class Outcome { Due, Woken, Left, Ended };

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
    c.changed.notify_all();
}

// True when time, about to move, should wait for the hook first: one is set, it has not run at
// this quiet moment, and its owner waits where it may run it (in sim::sleep_until, not inside a
// module call, whose waits the thread sanitizer cannot follow the hook's locks in).
bool hook_due_locked(const Clock &c) {
    return c.advance_hook && c.hook_at != c.releases && c.hook_owner != nullptr &&
           c.hook_owner->registered && c.hook_owner->waiting && c.hook_owner->tool_wait;
}

// Waits in virtual time until deadline or a wake-up of word. Left: virtual time was turned off
// meanwhile (the caller finishes the wait in real time). A newcomer gives up its turn after
// kNewcomerPatience and goes ahead.
Outcome virtual_wait_locked(Clock &c, std::unique_lock<ClockMutex> &lock, Participant &p,
                            std::uint64_t deadline, const int *word, bool newcomer,
                            bool tool_wait = false,
                            std::chrono::steady_clock::duration patience = kNewcomerPatience) {
    p.waiting = true;
    p.tool_wait = tool_wait;
    p.woken = false;
    p.deadline = deadline;
    p.word = word;
    note_progress_locked(c);
    c.changed.notify_all();
    const auto give_up = std::chrono::steady_clock::now() + patience;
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
        if (c.hook_running) {
            c.changed.wait(lock);
            continue;
        }
        if (c.hook_wanted && c.hook_owner == &p) {
            run_hook_locked(c, lock);
            continue;
        }
        bool held_by_newborn = false;
        if (first_due_locked(c, p, &held_by_newborn)) {
            if (p.deadline > c.virtual_us && hook_due_locked(c)) {
                // Every known thread waits and time is about to move: the hook sees the moment
                // as it is, run by its owner; then look again.
                if (c.hook_owner == &p) {
                    run_hook_locked(c, lock);
                } else {
                    c.hook_wanted = true;
                    c.changed.notify_all();
                    c.changed.wait(lock);
                }
                continue;
            }
            if (c.pace > 0 && p.deadline > c.virtual_us) {
                const auto moment = paced_moment(c, p.deadline);
                if (std::chrono::steady_clock::now() < moment) {
                    c.changed.wait_until(lock, moment);
                    continue;
                }
            }
            c.virtual_us = std::max(c.virtual_us, p.deadline);
            outcome = Outcome::Due;
            break;
        }
        if (held_by_newborn) {
            // It announces itself at its first contact, or ends silently: look again soon.
            c.changed.wait_for(lock, std::chrono::milliseconds(1));
        } else if (newcomer) {
            if (c.changed.wait_until(lock, give_up) == std::cv_status::timeout) {
                outcome = Outcome::Due;
                break;
            }
        } else {
            c.changed.wait(lock);
        }
    }
    p.waiting = false;
    p.tool_wait = false;
    p.word = nullptr;
    p.in_lock_pin = false;
    ++c.releases;
    note_progress_locked(c);
    return outcome;
}

// The time scale as the waits read it, without the clock's lock; set_time_scale() keeps it.
std::atomic<double> g_scale{1.0};

// The C library's syscall(), found without a function-local static: the C++ runtime's guard for
// such a static may itself wait through syscall().
using SyscallFn = long (*)(long, ...);
std::atomic<SyscallFn> g_real_syscall{nullptr};

SyscallFn real_syscall() {
    SyscallFn fn = g_real_syscall.load(std::memory_order_acquire);
    if (fn == nullptr) {
        fn = reinterpret_cast<SyscallFn>(dlsym(RTLD_NEXT, "syscall"));
        g_real_syscall.store(fn, std::memory_order_release);
    }
    return fn;
}

using TimeFn = time_t (*)(time_t *);
std::atomic<TimeFn> g_real_time{nullptr};

time_t real_time(time_t *out) {
    TimeFn fn = g_real_time.load(std::memory_order_acquire);
    if (fn == nullptr) {
        fn = reinterpret_cast<TimeFn>(dlsym(RTLD_NEXT, "time"));
        g_real_time.store(fn, std::memory_order_release);
    }
    return fn(out);
}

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
            switch (virtual_wait_locked(c, lock, t_self, deadline, word, false, tool_wait)) {
                case Outcome::Due:
                case Outcome::Ended:
                    // On its way to a call under the module's lock, it may find the lock taken.
                    t_self.lock_bound = replay != nullptr && replay->next_call_locked();
                    if (t_self.lock_bound) c.changed.notify_all();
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

// A wake-up of a futex word: the virtual waiters on it go at once.
void wake_virtual_waiters(const int *word) {
    if (!g_virtual.load(std::memory_order_acquire)) return;
    Clock &c = clock_state();
    std::lock_guard<ClockMutex> lock(c.mutex);
    for (std::size_t i = 0; i < c.thread_count; ++i)
        if (c.threads[i]->waiting && c.threads[i]->word == word) c.threads[i]->woken = true;
    c.changed.notify_all();
}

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
        c.outside = task_ids();
        c.newborn_seen.clear();
        c.tool_waits_ended = false;
        g_virtual.store(true, std::memory_order_release);
        register_locked(c, t_self);
    } else if (c.virtual_on) {
        // Real time goes on from the virtual time reached.
        c.origin_us = static_cast<double>(c.virtual_us);
        c.origin_real_ns = real_monotonic_ns();
        c.virtual_on = false;
        g_virtual.store(false, std::memory_order_release);
        forget_threads_locked(c);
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
    c.changed.notify_all();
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
    virtual_wait_locked(c, lock, t_self, c.virtual_us, nullptr, true);
}

void replay_pin(std::uint64_t us, bool locked) {
    if (!g_virtual.load(std::memory_order_acquire) || !t_self.registered) return;
    Clock &c = clock_state();
    std::unique_lock<ClockMutex> lock(c.mutex);
    t_self.lock_bound = false;
    if (!c.virtual_on || us <= c.virtual_us || t_self.stopped) return;
    t_self.in_lock_pin = locked;
    virtual_wait_locked(c, lock, t_self, us, nullptr, true, false, kReplayPatience);
}

void replay_lock_bound() {
    if (!g_virtual.load(std::memory_order_acquire) || !t_self.registered) return;
    Clock &c = clock_state();
    std::lock_guard<ClockMutex> lock(c.mutex);
    if (!c.virtual_on) return;
    t_self.lock_bound = true;
    c.changed.notify_all();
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
