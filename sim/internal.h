// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Shared plumbing of the simulator's platform functions: the call scope that journals a call and
// applies injected faults and scripts, the hooks through which each SDK family sets its defaults
// and reacts to ISP steps, and the simulator's own storage.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "sim/replay_source.h"
#include "sim/sim.h"

#define SIM_API extern "C" __attribute__((visibility("default")))

namespace sim::detail {

// A count of time from a double, held to what the integer can take: at an extreme time scale a
// scaled clock or a scaled wait leaves the integer's range (a conversion that would be undefined).
inline std::uint64_t saturated_u64(double value) {
    if (!(value > 0)) return 0;
    return value >= 0x1p64 ? UINT64_MAX : static_cast<std::uint64_t>(value);
}
inline std::int64_t saturated_i64(double value, std::int64_t max) {
    if (!(value > 0)) return 0;
    return value >= static_cast<double>(max) ? max : static_cast<std::int64_t>(value);
}

// Journals one platform call. Construct it first in every platform function; fault() is the
// injected result (0 = none) and scripted() the next scripted value, if any.
class CallScope {
public:
    explicit CallScope(const char *fn, std::initializer_list<long long> args = {});
    ~CallScope();
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

    int fault() const { return fault_; }
    std::optional<int> scripted();
    // Adds a value handed to the platform (for example the word behind a command's pointer).
    void add_arg(long long value);
    void set_text(std::string text);
    // Records the result and returns it; in a replay, the recorded result instead.
    int result(int value);
    // In a replay: copies the recorded bytes of argument arg's record (-1: the bytes behind the
    // result) into the size bytes at record, over what the simulator put there.
    void replay_out(int arg, void *record, std::size_t size) const;
    // In a replay: the size bytes of the record the module handed in as argument arg, for the
    // replay to compare with the recorded ones.
    void record_in(int arg, const void *record, std::size_t size);
    bool replaying() const { return answer_ != nullptr; }

private:
    const char *fn_;
    ReplaySource *source_ = nullptr;
    const ReplayAnswer *answer_ = nullptr;
    std::size_t index_;
    std::uint64_t generation_;
    int fault_ = 0;
    int result_ = 0;
    std::uint64_t duration_us_ = 0;        // see set_call_duration
    std::vector<ispctl::base::Bytes> in_;  // the records handed in (a replay only)
};

// Each SDK family registers a function that sets its part of the defaults (called by reset()
// with the lock held) and, optionally, one called after every ISP step with the lock held.
using StateHook = void (*)(State &);
struct Family {
    Family(StateHook defaults, StateHook on_step = nullptr);
};
void run_step_hooks(State &state);

// Raw storage that the module reaches without the state lock.
std::uint8_t *sysinfo_bytes();
bool sysinfo_present();
std::uint32_t *param_memory();
// Sets a sensor register to value if it still holds expected, in one step; false if it did not.
bool replace_sensor_register(unsigned short reg, int expected, int value);
void note_log(LogKind kind, std::string text, int level, int module);

// The calling thread spends us microseconds of the clock inside a platform call: in virtual
// time a wait that only the clock ends, else a scaled real one.
void call_takes(std::uint64_t us);
// Whether any platform call takes time (set_call_duration): the clock then follows the known
// threads' waits for mutexes, the setters' gate and joins (clock.cpp).
void note_timed_calls(bool any);
// Sleeps real time, unscaled.
void real_sleep_us(std::uint64_t microseconds);
// The child process the thread with kernel id tid waits for in waitpid, or 0 (shell.cpp).
int waited_child(long tid);
// The number (see thread_number) of the thread with kernel id tid; 0 before it has one.
unsigned thread_number_of(long tid);
// Ends virtual time, restarts the clock of record at 0 and forgets the recorded waits (reset()
// calls it).
void reset_clock();
// Back to the machine's calendar (set_calendar_time undone).
void clear_calendar_time();
// In virtual time, makes the calling thread known to the clock if it is not yet, and then lets it
// go when its turn comes (see set_virtual_time). Every platform call makes it first.
void virtual_contact();

// In virtual time, holds the calling thread until the clock reaches us, as a newcomer waits (it
// goes ahead after a while if the clock cannot get there: another thread blocked outside the
// simulator, on a lock the caller holds).
// locked: the call is one the module makes under its lock.
void replay_pin(std::uint64_t us, bool locked);
// In a replay, the calling thread is on its way to a call the module makes under its lock, until
// its next contact with the clock: it may be blocked on the lock (see Participant::lock_bound).
void replay_lock_bound();
// The replay source in force, or null.
ReplaySource *replay_source();

// A call that does nothing but can be made to fail: journaled, returns its fault or 0.
inline int plain_call(const char *fn) {
    CallScope call(fn);
    return call.fault() != 0 ? call.fault() : call.result(0);
}

// The SDK's "get" and "set" calls of a whole record: journaled, faults applied, the record copied
// out of or into the state under the lock. A null address fails with -1.
template <class Record>
int get_record(const char *fn, Record State::*member, Record *out) {
    CallScope call(fn);
    if (call.fault() != 0) return call.fault();
    if (out == nullptr) return call.result(-1);
    with_state([&](State &s) { *out = s.*member; });
    call.replay_out(0, out, sizeof *out);
    return call.result(0);
}

template <class Record>
int set_record(const char *fn, Record State::*member, const Record *in) {
    CallScope call(fn);
    if (call.fault() != 0) return call.fault();
    if (in == nullptr) return call.result(-1);
    call.record_in(0, in, sizeof *in);
    with_state([&](State &s) { s.*member = *in; });
    return call.result(0);
}

}  // namespace sim::detail
