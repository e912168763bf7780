// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The module's lifecycle in one place: the lock that Init, Exit and Start take, where the
// lifecycle stands, the setters' gate that a bring-up closes, the module's three threads, what a
// lifecycle call made from inside another one on the same thread does, and the module in a
// forked child.
#pragma once

#include <atomic>

#include "common/gate.h"
#include "common/mutex.h"
#include "common/worker.h"

namespace ispctl {

// Where the lifecycle stands, for the run wait: whether a run loop is still to come.
enum class RunPhase : int {
    kBeforeInit,  // no Init yet: a setter waits for the run loop
    kBringingUp,  // an Init is in progress: a setter waits
    kUp,          // a run loop was started
    kDown,        // the last Init failed before starting a run loop, or Exit ran: none is coming
};

class Lifecycle {
public:
    constexpr Lifecycle() = default;
    Lifecycle(const Lifecycle &) = delete;
    Lifecycle &operator=(const Lifecycle &) = delete;

    // ---- The lifecycle lock ----
    // Held by Init, Exit and Start for their whole work, and by nothing else: never by a module
    // thread's own work, never across the run loop.
    Mutex &mutex() ISPCTL_RETURN_CAPABILITY(mutex_) { return mutex_; }

    // Takes the lock for the lifecycle call named, which the calling thread is then inside. On a
    // module thread it never blocks for good: a lifecycle call holding the lock may be an Exit
    // waiting for that very thread, so once the thread has been asked to stop it gives up and
    // returns false.
    bool lock(const char *call) ISPCTL_TRY_ACQUIRE(true, mutex_);
    // Carries out an Exit asked for meanwhile from a host callback on this thread (every module
    // thread stopped, the SDK shut down), then lets go of the lock. True when it carried one out.
    bool unlock() ISPCTL_RELEASE(mutex_);

    // The lifecycle call the calling thread is inside (it holds the lock), or null.
    const char *own_call() const;
    // From a host callback inside a lifecycle call on this thread: that call carries out an Exit
    // before it lets go of the lock. False when the thread is inside none.
    bool request_exit_of_own_call();
    // An Exit has been asked for from inside the calling thread's lifecycle call.
    bool exit_requested() const;

    // Init and Start refuse at once, with one log line, on a thread already inside a lifecycle
    // call (a host callback made during Init, Start or Exit) and in a forked child of a process
    // whose module was up. True when refused.
    bool refuses(const char *function, int line) const;
    // True in a child forked while the module was up or being brought up in the parent: its
    // threads and the SDK are the parent's. Lifecycle calls there neither stop nor start anything.
    bool inherited_from_parent() const { return inherited_.load(); }

    // ---- Where it stands, and the setters' gate ----
    RunPhase phase() const;
    // The setters pass through it after their run wait; a bring-up closes it until it is done.
    Gate &setters() { return setters_; }

    // ---- The module's threads ----
    // Starts the run loop (isp_proc) and the adaptive worker (body); pthread_create's result.
    int start_run_loop() ISPCTL_REQUIRES(mutex_);
    int start_adaptive_worker(Worker::Body body) ISPCTL_REQUIRES(mutex_);
    // The settings watcher, which QV_ISP_Start starts and QV_ISP_Proc runs as.
    Worker &watcher() { return watcher_; }
    bool run_loop_running() const { return run_loop_.running(); }
    // The module worker whose thread the caller is on (a host callback made from a module
    // thread), or null on any other thread.
    Worker *own_worker();

    // The host unloads the module without Exit: its threads must not outlive its code.
    void stop_workers_on_unload() ISPCTL_EXCLUDES(mutex_);
    // In a forked child the module's threads are the parent's and do not exist: none is ever
    // joined or signalled there, locks and counts that the parent's other threads held are let
    // go, and a module that was up (or coming up) stays the parent's: no run loop is coming.
    void forget_parent();

private:
    friend class InitTurn;
    friend class BringUp;

    void set_phase(RunPhase phase) ISPCTL_REQUIRES(mutex_) { phase_.store(phase); }
    // What Exit does: every module thread stopped, then the SDK shut down.
    void stop_module() ISPCTL_REQUIRES(mutex_);
    // Every module thread ends before the SDK is shut down, so that none calls the SDK, the
    // sensor driver or the host afterwards. The adaptive worker and the settings watcher are
    // stopped first; the run loop calls API_ISP_Exit itself as it leaves. A setter called from
    // now on returns at once, and the next run loop sets the run flags afresh.
    void stop_workers() ISPCTL_REQUIRES(mutex_);
    bool threads_running() const;
    // Takes the lock on a thread that is no module thread, where it never gives up.
    void lock_on_host_thread(const char *call) ISPCTL_ACQUIRE(mutex_);
    // The bring-up's start under the lock: false, with one line, when a run loop already runs.
    bool begin_bring_up(const char *function, int line) ISPCTL_REQUIRES(mutex_);
    // The bring-up's end: the run phase it leaves, the gate opened, and unlock().
    void end_bring_up(bool begun) ISPCTL_RELEASE(mutex_);

    Mutex mutex_;
    // Stored only under mutex_ (set_phase) and in a forked child; read by any thread. While the
    // setters' gate is closed the phase is kBringingUp, whatever this holds.
    std::atomic<RunPhase> phase_{RunPhase::kBeforeInit};
    // Closed and opened only under mutex_ (by a bring-up: Gate's close_and_wait and open require
    // it) and reset in a forked child.
    Gate setters_;
    // The three module threads, each started and stopped only under mutex_ (Worker's start and
    // stop_and_join require it), with the stop flag its body waits on; their state is atomic.
    std::atomic<int> run_loop_stop_{0};
    Worker run_loop_{run_loop_stop_};
    std::atomic<int> adaptive_stop_{0};
    Worker adaptive_{adaptive_stop_};
    std::atomic<int> watcher_stop_{0};
    Worker watcher_{watcher_stop_};
    // Set while an Init runs, before it takes the lock: a second Init beside it fails at once
    // instead of waiting its turn.
    std::atomic<bool> init_busy_{false};
    // Set in a child forked while the module was up or being brought up in the parent.
    std::atomic<bool> inherited_{false};
};

extern Lifecycle gIspLifecycle;

// QV_ISP_Init's turn, before any lock: refuses an Init inside another lifecycle call on the same
// thread, in a forked child, beside another Init, or on a module thread, each with one line naming
// the caller's function and line; otherwise marks an Init in progress until the turn ends.
class InitTurn {
public:
    InitTurn(const char *function, int line);
    ~InitTurn();
    InitTurn(const InitTurn &) = delete;
    InitTurn &operator=(const InitTurn &) = delete;
    bool taken() const { return owns_busy_ && taken_; }

private:
    bool owns_busy_ = false;
    bool taken_ = false;
};

// An Init's bring-up, for the lifetime of the scope, on a turn taken (so not on a module thread):
// holds the lifecycle lock, and unless a run loop already runs (one line) closes the setters' gate
// and waits for the setters at work, so that none reads what the bring-up writes. As the scope
// ends it records whether a run loop was started, opens the gate, carries out an Exit asked for
// meanwhile from a host callback on this thread, and lets go of the lock.
class ISPCTL_SCOPED_CAPABILITY BringUp {
public:
    BringUp(const char *function, int line) ISPCTL_ACQUIRE(gIspLifecycle.mutex());
    ~BringUp() ISPCTL_RELEASE();
    BringUp(const BringUp &) = delete;
    BringUp &operator=(const BringUp &) = delete;
    bool proceed() const { return proceed_; }
    // An Exit asked for from a host callback on this thread during the bring-up: the bring-up
    // goes no further, and the Init returns -1 once the Exit has been carried out.
    bool exit_requested() const { return gIspLifecycle.exit_requested(); }

private:
    bool proceed_;
};

// What the recording build does when the module comes up and when it has gone down. A link-time
// seam of its own object file: nothing in the shipped library; the recording build links its own.
// Called under the lifecycle lock: by an Init before its bring-up, and by Exit's work once every
// module thread has ended and the SDK is shut down.
void lifecycle_coming_up();
void lifecycle_gone_down();

}  // namespace ispctl
