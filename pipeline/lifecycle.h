// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The lifecycle lock: Init, Exit, Start and the unload of the module run one at a time; what a
// lifecycle call made from inside another one on the same thread does; and the module in a
// forked child.
#pragma once

#include "common/mutex.h"
#include "common/worker.h"

namespace ispctl {

// Held by Init, Exit and Start for their whole work, and by nothing else: never by a module
// thread's own work, never across the run loop.
extern Mutex gIspLifecycleMutex;

// The module worker whose thread the caller is on (a host callback made from a module thread),
// or null on any other thread.
Worker *own_worker();

// Takes the lifecycle lock. On a module thread it never blocks for good: a lifecycle call holding
// the lock may be an Exit waiting for that very thread, so once the thread has been asked to stop
// it gives up and returns false.
bool lock_lifecycle() ISPCTL_TRY_ACQUIRE(true, gIspLifecycleMutex);

// A lifecycle call's hold on the lifecycle lock. While it is held, the calling thread is inside
// that call: a host callback made on it that calls Init or Start is refused at once, and one that
// calls Exit asks this call to carry the Exit out, which it does (stops every module thread and
// shuts the SDK down) before it lets go of the lock.
class LifecycleHold {
public:
    LifecycleHold() = default;
    ~LifecycleHold() { release(); }
    LifecycleHold(const LifecycleHold &) = delete;
    LifecycleHold &operator=(const LifecycleHold &) = delete;

    // Takes the lock for the call named (lock_lifecycle: false on a module thread being stopped).
    bool take(const char *call);
    // Carries out an Exit asked for meanwhile, then lets go of the lock; nothing when not held.
    void release();
    bool held() const { return held_; }
    const char *call() const { return call_; }
    void request_exit() { exit_requested_ = true; }
    bool exit_requested() const { return exit_requested_; }

private:
    const char *call_ = nullptr;
    bool held_ = false;
    bool exit_requested_ = false;
    LifecycleHold *outer_ = nullptr;
};

// The lifecycle call the calling thread is inside (it holds the lock), or null.
LifecycleHold *own_lifecycle_hold();

// Init and Start refuse at once, with one log line, on a thread already inside a lifecycle call
// (a host callback made during Init, Start or Exit) and in a forked child of a process whose
// module was up. True when refused.
bool lifecycle_call_refused(const char *function, int line);

// True in a child forked while the module was up or being brought up in the parent: its threads
// and the SDK are the parent's. Lifecycle calls there neither stop nor start anything.
bool inherited_from_parent();

// What the recording build does when the module comes up and when it has gone down. A link-time
// seam of its own object file: nothing in the shipped library; the recording build links its own.
// Called under the lifecycle lock: by an Init before its bring-up, and by Exit's work once every
// module thread has ended and the SDK is shut down.
void lifecycle_coming_up();
void lifecycle_gone_down();

}  // namespace ispctl
