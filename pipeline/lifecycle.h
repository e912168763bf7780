// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The lifecycle lock: Init, Exit, Start and the unload of the module run one at a time.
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

}  // namespace ispctl
