// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The trace's lock lane of a fixed run, one ISP step on the run loop and one register write on
// the host's thread, as the table of calls it is built with draws it: "holds: run N, host N".
// Built twice, with the table of platform/calls.txt and with one whose register write takes no
// lock, so that a lock change in the table shows in the lane.
#include <cstdio>

#include "tools/trace/trace_json.h"

int main() {
    using ispctl::base::Call;
    constexpr std::uint32_t kRun = 2, kHost = 1;
    const auto call = [](const char *fn, std::uint32_t thread, double begin_us) {
        Call c;
        c.fn = fn;
        c.thread = thread;
        c.begin_us = begin_us;
        c.end_us = begin_us + 10;
        return c;
    };
    ispctl::base::Run run;
    run.calls = {call("API_ISP_Run", kRun, 0), call("API_ISP_GetVIState", kRun, 20),
                 call("Sensor_Write", kHost, 40), call("API_ISP_DetectPicSize", kRun, 60)};
    int run_holds = 0, host_holds = 0;
    for (const ispctl::trace::LockHold &h : ispctl::trace::lock_holds(run))
        (h.thread == kRun ? run_holds : host_holds) += 1;
    std::printf("holds: run %d, host %d\n", run_holds, host_holds);
    return 0;
}
