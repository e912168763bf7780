// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The ISP run loop, the flags it publishes, and the run wait every attribute setter performs
// first (the ISP lock it shares with sensor register access is common/isp_lock.h).
#pragma once

#include <atomic>

#include "common/cancel.h"
#include "common/gate.h"
#include "common/isp_lock.h"
#include "common/log.h"

namespace ispctl {

// Set to 1 by the current run loop's first API_ISP_Run, whatever its result; cleared by Exit once
// the run loop has ended.
extern std::atomic<int> gISPisRun;
// Set to 1 by the current run loop's first API_ISP_Run that returned 0; cleared with gISPisRun.
extern std::atomic<int> gIspFrameOk;

// Clears gISPisRun and gIspFrameOk; called by Exit after the run loop has ended.
void clear_run_flags();

// The run-loop thread body; stop_flag is the address of a std::atomic<int>, 0 = keep running.
// Each step takes the ISP lock.
void *isp_proc(void *stop_flag) ISPCTL_EXCLUDES(gIspMutex);

// The run wait for the lifetime of a setter's body. While the run loop has not run, or a bring-up
// is in progress, it logs "%s %d gISPisRun == 0 \n" with the caller's name and line every 20 ms;
// once it has run, the caller passes through the lifecycle's setters' gate and counts as a setter
// at work until the RunWait ends (a setter called from inside another passes at once). When no run
// loop is coming (after a failed Init or after Exit) it logs one line and does not enter. On a
// thread that nothing it waits for could follow (inside a lifecycle call other than a Start after
// a bring-up, or on a module thread that Exit is stopping) it does not wait either: one line; nor
// on a thread that holds the ISP lock (a host callback from inside the ISP step), which the run
// loop it would wait for cannot leave. From its start to its end the calling thread cannot be
// cancelled, except in the sleeps of the wait, where it holds nothing of the module's. Use it
// through ISPCTL_RUN_WAIT().
class RunWait {
public:
    RunWait(const char *function, int line) ISPCTL_EXCLUDES(gIspMutex);
    RunWait(const RunWait &) = delete;
    RunWait &operator=(const RunWait &) = delete;
    bool entered() const { return entered_; }

private:
    const CancelHold cancel_hold_;  // first: it ends after the pass
    Gate::Pass pass_;
    bool entered_;
};

}  // namespace ispctl

// A setter's first statement: waits for the run loop, or returns -1 when none is coming.
#define ISPCTL_RUN_WAIT()                                         \
    const ::ispctl::RunWait ispctl_run_wait_{__func__, __LINE__}; \
    if (!ispctl_run_wait_.entered()) return -1
