// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The -v call lines and the module's log lines, from the simulator's journal and log sink.
#include "tools/ispctl-sim/camera/call_lines.h"

#include <cstdio>
#include <vector>

#include "base/call_facts.h"
#include "sim/sim.h"
#include "tools/ispctl-sim/camera/console.h"
#include "tools/ispctl-sim/camera/readable.h"

namespace ispctl::vcam {
namespace {

std::string call_text(const sim::Call &c) {
    std::string text = readable_call(c.fn, c.args);
    if (!c.returned) return text + " has not returned";
    text += " = " + readable_result(c.fn, c.result);
    if (c.injected) text += " (injected)";
    return text;
}

}  // namespace

void CallLines::show(Console &console, bool all) {
    // shown_ counts the journal's calls already printed and moves on one per line. If the second
    // of three calls is still running, one line is printed, and the next show() starts again at
    // the second, even if the third has returned.
    const std::vector<sim::Call> calls = sim::journal_since(shown_);
    for (const sim::Call &c : calls) {
        if (!c.returned && !all) break;  // in order: wait until it returns
        // Kept between shows: once a call reveals the thread's role, its later lines carry it,
        // while lines printed before that have the number alone.
        std::string &role = roles_[c.thread];
        if (role.empty() && c.thread == host_thread_) role = base::kHostRole;
        if (role.empty())
            if (const char *r = base::role_of_call(c.fn)) role = r;
        char stamp[32];
        // The difference is taken signed, so a call begun before the origin gets a negative time:
        // 900000 against 1000000 gives "@-0.100 ".
        std::snprintf(stamp, sizeof stamp, "@%.3f ",
                      static_cast<double>(static_cast<std::int64_t>(c.begin_us) - origin_us_) /
                          1e6);
        // The role is cut before " ("; without one, find gives npos and substr keeps it whole.
        console.line("call", stamp + std::string("[") + std::to_string(c.thread) +
                                 (role.empty() ? "" : " " + role.substr(0, role.find(" ("))) +
                                 "] " + call_text(c));
        ++shown_;
    }
}

void show_log_lines(Console &console, bool verbose) {
    // The sink holds console by reference, so it must be removed while the console still exists.
    sim::set_log_sink([&console, verbose](const sim::LogLine &line) {
        if (!verbose && line.text.find("gISPisRun == 0") != std::string::npos) return;
        console.drain();  // what the module printed before it logged this
        const char *kind = line.kind == sim::LogKind::Trace    ? "log"
                           : line.kind == sim::LogKind::Syslog ? "syslog"
                                                               : "syserr";
        console.line(kind, line.text);
    });
}

void stop_log_lines() { sim::set_log_sink(nullptr); }

}  // namespace ispctl::vcam
