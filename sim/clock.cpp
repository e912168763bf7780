// The simulator's time: the clock of record, the time scale, and the module's waits. sleep(),
// usleep() and the module threads' timed wait on a stop flag (a futex wait with a relative
// timeout, made through syscall()) take 1/speed of the time asked for. Only that one form of
// futex call is taken over; every other syscall() goes straight to the C library, so the
// C++ library's own futex waits, GoogleTest, the sanitizers and the tools' threads keep real time.
#include <dlfcn.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <mutex>

#include "sim/internal.h"

namespace {

constexpr std::int64_t kNsPerS = 1000000000;
constexpr std::size_t kMaxWaits = 8192;

std::atomic<double> g_time_scale{1.0};

std::int64_t real_monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerS + now.tv_nsec;
}

// The clock of record: scaled time since the last reset, re-based whenever the scale changes.
struct Clock {
    std::mutex mutex;
    std::int64_t origin_real_ns = real_monotonic_ns();
    double origin_us = 0;
    // The module threads' timed waits since reset, in static storage: recording allocates nothing.
    sim::TimedWait waits[kMaxWaits];
    std::size_t wait_count = 0;
} g_clock;

double scaled_us_locked(std::int64_t real_ns) {
    return g_clock.origin_us +
           static_cast<double>(real_ns - g_clock.origin_real_ns) / 1e3 * g_time_scale.load();
}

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

timespec to_timespec(std::int64_t ns) {
    return {static_cast<time_t>(ns / kNsPerS), static_cast<long>(ns % kNsPerS)};
}

// A module thread's timed wait on its stop flag: the scaled time, ended early by a wake.
// Returns like the futex call: 0 when woken, -1 with errno ETIMEDOUT or EAGAIN.
long module_timed_wait(int *word, int expected, const timespec *timeout) {
    const std::int64_t asked = static_cast<std::int64_t>(timeout->tv_sec) * kNsPerS + timeout->tv_nsec;
    {
        std::lock_guard<std::mutex> lock(g_clock.mutex);
        if (g_clock.wait_count < kMaxWaits)
            g_clock.waits[g_clock.wait_count++] = {sim::thread_number(),
                                                   static_cast<std::uint64_t>(asked / 1000)};
    }
    const std::int64_t deadline =
        real_monotonic_ns() + static_cast<std::int64_t>(static_cast<double>(asked) / g_time_scale.load());
    for (;;) {
        const std::int64_t left = deadline - real_monotonic_ns();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        const timespec rest = to_timespec(left);
        const long rc = real_syscall()(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, &rest,
                                       nullptr, 0);
        if (rc == 0 || errno != EINTR) return rc;
    }
}

}  // namespace

namespace sim {

void set_time_scale(double speed) {
    std::lock_guard<std::mutex> lock(g_clock.mutex);
    const std::int64_t now = real_monotonic_ns();
    g_clock.origin_us = scaled_us_locked(now);
    g_clock.origin_real_ns = now;
    g_time_scale.store(speed > 0 ? speed : 1.0);
}

double time_scale() { return g_time_scale.load(); }

std::uint64_t now_us() {
    std::lock_guard<std::mutex> lock(g_clock.mutex);
    return static_cast<std::uint64_t>(scaled_us_locked(real_monotonic_ns()));
}

std::vector<TimedWait> timed_waits() {
    std::lock_guard<std::mutex> lock(g_clock.mutex);
    return {g_clock.waits, g_clock.waits + g_clock.wait_count};
}

namespace detail {

void reset_clock() {
    std::lock_guard<std::mutex> lock(g_clock.mutex);
    g_clock.origin_real_ns = real_monotonic_ns();
    g_clock.origin_us = 0;
    g_clock.wait_count = 0;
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
    sim::detail::real_sleep_us(static_cast<std::uint64_t>(seconds * 1e6 / g_time_scale.load()));
    return 0;
}

SIM_API int usleep(useconds_t microseconds) {
    sim::detail::real_sleep_us(static_cast<std::uint64_t>(microseconds / g_time_scale.load()));
    return 0;
}

// syscall() is variadic; every call passes on six argument words, as many as any system call
// takes, which keeps each argument where the callee looks for it on both ABIs built here.
SIM_API long syscall(long number, ...) {
    va_list list;
    va_start(list, number);
    long a[6];
    for (long &word : a) word = va_arg(list, long);
    va_end(list);
    if (number == SYS_futex && static_cast<int>(a[1]) == FUTEX_WAIT_PRIVATE && a[3] != 0)
        return module_timed_wait(reinterpret_cast<int *>(a[0]), static_cast<int>(a[2]),
                                 reinterpret_cast<const timespec *>(a[3]));
    return real_syscall()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
