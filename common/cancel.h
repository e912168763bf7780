// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Holding off a host thread's cancellation while an exported call holds module state: the module
// is built without exceptions, so a thread cancelled inside a platform call that is a cancellation
// point would unwind past the call's releases (the setters' gate, the lifecycle lock, the ISP
// lock) without running them. A cancel request made meanwhile is acted on at the host's next
// cancellation point after the call.
#pragma once

#include <pthread.h>

namespace ispctl {

// For its lifetime the calling thread cannot be cancelled; as it ends the caller's own state
// (enabled or not) is back. Declared first in the call, so that it ends after everything else.
class CancelHold {
public:
    CancelHold() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &caller_); }
    ~CancelHold() { pthread_setcancelstate(caller_, nullptr); }
    CancelHold(const CancelHold &) = delete;
    CancelHold &operator=(const CancelHold &) = delete;

    // Sleeps with the caller's own state back: for a wait during which the call holds nothing
    // (the run wait's polls), so that a host may still cancel a thread waiting there.
    void sleep_as_caller(unsigned microseconds) const;

private:
    int caller_ = PTHREAD_CANCEL_ENABLE;
};

}  // namespace ispctl
