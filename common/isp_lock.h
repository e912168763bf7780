// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The ISP lock, which the run loop's ISP step and every sensor register operation take, declared
// below both of them and beside the log forms that may never run under it.
#pragma once

#include "common/mutex.h"

namespace ispctl {

// Serialises each ISP run step with every sensor register operation. Held by nothing but the run
// step and the register operations (the lifecycle has a lock of its own). The platform calls that
// need it are reachable only through pipeline/locked_calls.h.
extern Mutex gIspMutex;

// True, after one line through LogTrace naming function and line, when the calling thread holds
// the ISP lock: a host callback from inside the ISP step (or from inside a register access). A call
// that would then take the lock, wait for the run loop or join a module thread would wait for its
// own thread, so it returns -1 at once instead and the thread goes on.
bool refuse_inside_isp_step(const char *function, int line);

}  // namespace ispctl
