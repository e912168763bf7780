// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The `call` lines of -v: every platform call of the simulator's journal, in the order the calls
// began, each once it has returned, with its time, thread and role, arguments and result; and
// the module's log lines as a run shows them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace ispctl::vcam {

class Console;

class CallLines {
public:
    // host_thread: the simulator's number of the host's thread, named as the host.
    explicit CallLines(unsigned host_thread) : host_thread_(host_thread) {}
    // Times are shown from this moment of the journal's clock on.
    void set_origin(std::int64_t origin_us) { origin_us_ = origin_us; }
    // Shows the calls not shown yet, up to the first that has not returned (all: every one).
    void show(Console &console, bool all);

private:
    unsigned host_thread_;
    std::int64_t origin_us_ = 0;
    std::size_t shown_ = 0;
    std::map<unsigned, std::string> roles_;
};

// Prints each log line of the module on console as it comes ("log", "syslog" or "syserr"),
// after what the module printed before it; the setters' waits for the run loop only when verbose.
void show_log_lines(Console &console, bool verbose);
// Ends that (before the console goes).
void stop_log_lines();

}  // namespace ispctl::vcam
