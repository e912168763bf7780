// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The module's lifecycle: its lock and the calling thread's record of the lifecycle call it is
// inside, the run phase and the setters' gate, the three module threads, the stop at an unload
// without Exit, and the fork handler.
#include "pipeline/lifecycle.h"

#include <pthread.h>
#include <unistd.h>

#include "common/isp_lock.h"
#include "common/log.h"
#include "pipeline/run_loop.h"
#include "platform/isp_sdk.h"

namespace ispctl {

constinit Lifecycle gIspLifecycle;

namespace {

constexpr unsigned kLockPollUs = 1000;
constexpr char kAlreadyRunning[] = "%s %d isp_proc is already running\n";

// The lifecycle call the calling thread is inside (it holds the lifecycle lock), or null, and
// whether an Exit has been asked for from a host callback inside it.
struct OwnCall {
    const char *call;
    bool exit_requested;
};
__thread OwnCall gOwnLifecycleCall __attribute__((tls_model("initial-exec"))) = {nullptr, false};

// Takes the lifecycle lock; on a module thread it gives up once that thread is asked to stop.
bool acquire(Mutex &mutex, const Worker *own) ISPCTL_TRY_ACQUIRE(true, mutex) {
    if (own == nullptr) {
        mutex.lock();
        return true;
    }
    while (!mutex.try_lock()) {
        if (own->stop_requested()) return false;
        usleep(kLockPollUs);
    }
    return true;
}

}  // namespace

bool Lifecycle::lock(const char *call) {
    if (!acquire(mutex_, own_worker())) return false;
    gOwnLifecycleCall = {call, false};
    return true;
}

void Lifecycle::lock_on_host_thread(const char *call) {
    mutex_.lock();
    gOwnLifecycleCall = {call, false};
}

bool Lifecycle::unlock() {
    const bool exit = gOwnLifecycleCall.exit_requested;
    if (exit) stop_module();
    gOwnLifecycleCall = {nullptr, false};
    mutex_.unlock();
    return exit;
}

const char *Lifecycle::own_call() const { return gOwnLifecycleCall.call; }

bool Lifecycle::request_exit_of_own_call() {
    if (gOwnLifecycleCall.call == nullptr) return false;
    gOwnLifecycleCall.exit_requested = true;
    return true;
}

bool Lifecycle::exit_requested() const { return gOwnLifecycleCall.exit_requested; }

bool Lifecycle::refuses(const char *function, int line) const {
    if (const char *own = own_call()) {
        LogTrace("%s %d called from inside %s on the same thread: refused\n", function, line, own);
        return true;
    }
    if (inherited_from_parent()) {
        LogTrace("%s %d in a forked child: the module is the parent's, refused\n", function, line);
        return true;
    }
    return false;
}

RunPhase Lifecycle::phase() const {
    return setters_.closed() ? RunPhase::kBringingUp : phase_.load();
}

int Lifecycle::start_run_loop() { return run_loop_.start(mutex_, isp_proc, &run_loop_stop_); }

int Lifecycle::start_adaptive_worker(Worker::Body body) {
    return adaptive_.start(mutex_, body, &adaptive_stop_);
}

Worker *Lifecycle::own_worker() {
    if (run_loop_.on_this_thread()) return &run_loop_;
    if (adaptive_.on_this_thread()) return &adaptive_;
    if (watcher_.on_this_thread()) return &watcher_;
    return nullptr;
}

bool Lifecycle::threads_running() const {
    return run_loop_.running() || adaptive_.running() || watcher_.running();
}

void Lifecycle::stop_workers() {
    set_phase(RunPhase::kDown);
    watcher_.stop_and_join(mutex_);
    adaptive_.stop_and_join(mutex_);
    run_loop_.stop_and_join(mutex_);
    clear_run_flags();
}

void Lifecycle::stop_module() {
    stop_workers();
    API_ISP_Exit();
    lifecycle_gone_down();
}

void Lifecycle::stop_workers_on_unload() {
    if (!threads_running()) return;
    ISPCTL_TRACE("%s %d module unloaded without QV_ISP_Exit: stopping its threads\n");
    // Unloaded (or exit() called) from a host callback inside a lifecycle call: the lock is this
    // thread's already.
    if (own_call() != nullptr) {
        mutex_.assert_held();
        stop_workers();
        return;
    }
    if (!acquire(mutex_, own_worker())) return;
    stop_workers();
    mutex_.unlock();
}

void Lifecycle::forget_parent() {
    const RunPhase now = phase();
    const bool up = threads_running() || now == RunPhase::kUp || now == RunPhase::kBringingUp;
    run_loop_.forget_in_child();
    adaptive_.forget_in_child();
    watcher_.forget_in_child();
    setters_.reset_in_child();
    gIspMutex.reset_in_child();
    if (own_call() == nullptr) {
        // The forking thread is in no lifecycle call: any holder of the lock, or Init in
        // progress, was another thread.
        mutex_.reset_in_child();
        init_busy_.store(false);
    }
    if (up) {
        inherited_.store(true);
        phase_.store(RunPhase::kDown);
    }
}

bool Lifecycle::begin_bring_up(const char *function, int line) {
    if (run_loop_.running()) {
        LogTrace(kAlreadyRunning, function, line);
        return false;
    }
    setters_.close_and_wait(mutex_);  // none reads what the bring-up writes
    lifecycle_coming_up();
    return true;
}

void Lifecycle::end_bring_up(bool begun) {
    if (begun) {
        set_phase(run_loop_.running() ? RunPhase::kUp : RunPhase::kDown);
        setters_.open(mutex_);
    }
    unlock();  // carries out an Exit asked for from a host callback meanwhile
}

InitTurn::InitTurn(const char *function, int line) {
    Lifecycle &lifecycle = gIspLifecycle;
    if (lifecycle.refuses(function, line)) return;
    if (lifecycle.init_busy_.exchange(true)) {
        LogTrace(kAlreadyRunning, function, line);
        return;
    }
    owns_busy_ = true;
    if (lifecycle.own_worker() != nullptr) {
        // A module thread cannot start the threads that would replace it.
        if (lifecycle.run_loop_running())
            LogTrace(kAlreadyRunning, function, line);
        else
            LogTrace("%s %d called on a module thread: refused\n", function, line);
        return;
    }
    taken_ = true;
}

InitTurn::~InitTurn() {
    if (owns_busy_) gIspLifecycle.init_busy_.store(false);
}

BringUp::BringUp(const char *function, int line) {
    gIspLifecycle.lock_on_host_thread(function);
    proceed_ = gIspLifecycle.begin_bring_up(function, line);
}

BringUp::~BringUp() { gIspLifecycle.end_bring_up(proceed_); }

namespace {

__attribute__((destructor)) void module_unloaded() { gIspLifecycle.stop_workers_on_unload(); }

void forget_parent_threads() { gIspLifecycle.forget_parent(); }

__attribute__((constructor)) void watch_for_fork() {
    pthread_atfork(nullptr, nullptr, forget_parent_threads);
}

}  // namespace

}  // namespace ispctl
