// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The ISP lock itself, and the refusal of a call that would wait for its own thread's hold.
#include "common/isp_lock.h"

#include "common/log.h"

namespace ispctl {

constinit Mutex gIspMutex;

bool refuse_inside_isp_step(const char *function, int line) {
    if (!gIspMutex.held_by_caller()) return false;
    // The one log line made under the ISP lock: the host's callback already runs under it.
    LogTrace("%s %d called from inside the ISP step: refused\n", function, line);
    return true;
}

}  // namespace ispctl
