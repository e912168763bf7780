// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Replay: a source that answers the module's platform calls from a recording instead of the
// simulator's state. The call scope of every platform function consults it: at entry for the
// answer (the result, and the bytes of the records the platform hands back), at return with the
// arguments the journal has for the call, so that the source can compare them with its own.
#pragma once

#include <cstdint>
#include <vector>

#include "base/record.h"

namespace sim {

// What the platform answered to one call.
struct ReplayAnswer {
    // Returned instead of the simulated result. A call whose recorded result is a failure (or a
    // null address) returns `fault` before doing any work, as an injected fault does.
    long long result = 0;
    int fault = 0;
    std::vector<ispctl::base::Bytes> out;  // the records as the platform left them (their
                                           // direction is not looked at)
    // When the call began and returned: in virtual time, it begins and returns no earlier.
    std::uint64_t begin_us = 0, end_us = 0;
    // The module makes the call only while it holds its lock: while the call is held for its
    // times, a thread on its way to such a call does not keep the clock from moving.
    bool locked = false;
};

class ReplaySource {
public:
    virtual ~ReplaySource() = default;
    // At a platform call's entry, on the calling thread: the answer, or null to let the simulator
    // answer (the recording has nothing for it).
    virtual const ReplayAnswer *enter(const char *fn) = 0;
    // At its return, on the same thread: the arguments the journal has for it, the records the
    // module handed in (each from offset 0, whole) and the answer given (null if none).
    virtual void leave(const char *fn, const std::vector<long long> &args,
                       const std::vector<ispctl::base::Bytes> &in, const ReplayAnswer *answer) = 0;
    // In virtual time, a wait of the module on the calling thread that would end at
    // deadline_us: when it is to end instead, so that the thread's next call begins when the
    // recording has it begin. Called with the clock's lock held: it must not call into the
    // simulator.
    virtual std::uint64_t wait_until(std::uint64_t deadline_us) { return deadline_us; }
    // A thread woke the waits on a flag (the module raised a stop flag), after the wake-up.
    virtual void woke() {}
    // After a call has returned (and leave() has seen it) and after a wake-up, on the same
    // thread: in virtual time, hold the thread until this moment; 0: do not hold it. (A thread
    // whose next recorded step is a wake-up waits for its recorded time, so that the flag it
    // raises first comes when the recording has it.)
    virtual std::uint64_t hold_until() { return 0; }
    // After a call has returned or a module wait has ended, on the same thread: whether its next
    // recorded call is one the module makes only under its lock (so that it may be blocked on
    // the lock meanwhile). Also called with the clock's lock held.
    virtual bool next_call_locked() { return false; }
};

// Null: none (the default, and after reset()). The source must outlive every platform call.
void set_replay_source(ReplaySource *source);

}  // namespace sim
