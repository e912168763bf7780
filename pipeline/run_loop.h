// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The ISP run loop, the flags it publishes, the lock it shares with sensor register access,
// and the run wait every attribute setter performs first.
#pragma once

#include <atomic>

#include "common/log.h"
#include "common/mutex.h"

namespace ispctl {

// Serialises each ISP run step with every sensor register operation. Held by nothing but the run
// step and the register operations (the lifecycle has a lock of its own). The platform calls that
// need it are reachable only through pipeline/locked_calls.h.
extern Mutex gIspMutex;

// Set to 1 by the current run loop's first API_ISP_Run, whatever its result; cleared by Exit once
// the run loop has ended.
extern std::atomic<int> gISPisRun;
// Set to 1 by the current run loop's first API_ISP_Run that returned 0; cleared with gISPisRun.
extern std::atomic<int> gIspFrameOk;

// Where the lifecycle stands, for the run wait: whether a run loop is still to come.
enum class RunPhase : int {
    kBeforeInit,  // no Init yet: a setter waits for the run loop
    kBringingUp,  // an Init is in progress: a setter waits
    kUp,          // a run loop was started
    kDown,        // the last Init failed before starting a run loop, or Exit ran: none is coming
};
extern std::atomic<RunPhase> gIspRunPhase;

// Clears gISPisRun and gIspFrameOk; called by Exit after the run loop has ended.
void clear_run_flags();

// Waits until no setter is past its run wait. A bring-up calls it before it captures the effect
// baselines that the setters read.
void wait_for_setters();

// The run-loop thread body; stop_flag is the address of a std::atomic<int>, 0 = keep running.
void *isp_proc(void *stop_flag);

// The run wait. While the run loop has not run, logs "%s %d gISPisRun == 0 \n" with the caller's
// name and line every 20 ms; returns 0 once it has run, and the caller then counts as a setter
// at work until it calls run_leave. When no run loop is coming (after a failed Init or after
// Exit) it logs one line and returns -1 at once. On a thread that nothing it waits for could
// follow (inside a lifecycle call other than a Start after a bring-up, or on a module thread that
// Exit is stopping) it does not wait either: one line, -1. Use it through ISPCTL_RUN_WAIT().
int run_wait(const char *function, int line) ISPCTL_EXCLUDES(gIspMutex);
void run_leave();

// A lifecycle call made from inside a setter on the same thread (a host callback): the setter
// does not count as at work while the call runs, so that a bring-up waiting for the setters does
// not wait for the thread that waits for it. Afterwards it counts again, first waiting out a
// bring-up in progress on another thread, as its run wait would have.
class SetterPause {
public:
    SetterPause();
    ~SetterPause();
    SetterPause(const SetterPause &) = delete;
    SetterPause &operator=(const SetterPause &) = delete;

private:
    unsigned depth_;
};

// In a forked child: the setters at work on the parent's other threads do not exist here.
void forget_other_setters();

// The run wait for the lifetime of a setter's body.
class RunWait {
public:
    RunWait(const char *function, int line) ISPCTL_EXCLUDES(gIspMutex)
        : entered_(run_wait(function, line) == 0) {}
    ~RunWait() {
        if (entered_) run_leave();
    }
    RunWait(const RunWait &) = delete;
    RunWait &operator=(const RunWait &) = delete;
    bool entered() const { return entered_; }

private:
    bool entered_;
};

// Logging never happens under the lock: the host's log services may block, and an ISP step or a
// register access must not wait for them. Every file that can hold the lock sees these.
void print_as(const char *function, int line, const char *fmt, ...) ISPCTL_EXCLUDES(gIspMutex);

}  // namespace ispctl

extern "C" {
int LogTrace(const char *fmt, ...) ISPCTL_EXCLUDES(::ispctl::gIspMutex);
int QV_SYSLOG(int level, int module, const char *fmt, ...) ISPCTL_EXCLUDES(::ispctl::gIspMutex);
int QV_SYSERROR(int module, const char *fmt, ...) ISPCTL_EXCLUDES(::ispctl::gIspMutex);
}  // extern "C"

// A setter's first statement: waits for the run loop, or returns -1 when none is coming.
#define ISPCTL_RUN_WAIT()                                                   \
    const ::ispctl::RunWait ispctl_run_wait_{__func__, __LINE__};           \
    if (!ispctl_run_wait_.entered()) return -1
