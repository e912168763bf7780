// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The virtual camera's console: time-stamped lines in scenario time, with the module's own
// standard output captured and interleaved as it is written.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tools/ispctl-sim/camera/clock.h"

namespace ispctl::vcam {

class Console {
public:
    // Writes to `out`. With capture_stdout, the process's standard output (where the module prints)
    // is redirected into a pipe and each of its lines is written to `out` as a "module" line (an
    // `out` of stdout then means the original standard output). The lines are written as they
    // arrive, or, when `on_drain_only`, only by drain(): in virtual time a line's stamp must be
    // the moment the host or the clock drains it, not the moment a reader thread happened to
    // see it (the reader thread still empties the pipe, so that a module never blocks on it).
    Console(std::FILE *out, bool capture_stdout, bool on_drain_only = false);
    ~Console();
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    // Scenario time 0 is now.
    void start_clock() { clock_.start(); }
    double now() const { return clock_.now(); }  // scenario seconds since start_clock (0 before it)
    const Clock &clock() const { return clock_; }

    // "[  12.34] kind    text", one per line of text. A module line that leaves a double quote
    // open (a shell command line with a line end inside its quotes) goes on in the lines that
    // follow, each indented under it without a stamp, until the quote closes.
    void line(const char *kind, const std::string &text);
    // Text as it stands, without a time stamp.
    void plain(const std::string &text);
    // Prints every line the module has written to standard output so far, so that what it printed
    // during a call comes before what the host prints after it. Any thread may call it.
    void drain();
    // Ends the capture of standard output (also done by the destructor); idempotent.
    void stop_capture();
    // Each stamped line is also given to tap as it is written (under the console's lock); set it
    // before the run's lines begin.
    void set_tap(std::function<void(const std::string &)> tap) { tap_ = std::move(tap); }
    // Why the lines could not all be written (the system's reason), or empty.
    std::string write_failure();

private:
    void read_pipe();
    bool read_available(bool write_lines);  // false once the pipe has ended
    void write_stamped(double t, const char *kind, const std::string &text);
    void flush_locked();  // with mutex_ held; keeps the first failure

    std::FILE *out_;
    std::function<void(const std::string &)> tap_;
    const bool on_drain_only_;
    bool open_quote_ = false;  // the last module line left a double quote open
    int write_error_ = 0;      // the first failure to write out_
    std::mutex mutex_;
    Clock clock_;
    // Capture of standard output. The pipe is read by whoever holds pipe_mutex_: the reader
    // thread as data arrives, or drain().
    int saved_stdout_ = -1;
    bool owns_out_ = false;
    std::mutex pipe_mutex_;
    int pipe_read_ = -1;
    std::string pending_;  // a line not yet ended
    std::thread reader_;
};

}  // namespace ispctl::vcam
