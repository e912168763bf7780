// The virtual camera's console: time-stamped lines in scenario time, with the module's own
// standard output captured and interleaved as it is written.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace ispctl::vcam {

class Console {
public:
    // Writes to `out`. With capture_stdout, the process's standard output (where the module prints)
    // is redirected into a pipe and each of its lines is written to `out` as a "module" line (an
    // `out` of stdout then means the original standard output).
    Console(std::FILE *out, bool capture_stdout);
    ~Console();
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    // Scenario time 0 is now; scenario time runs `speed` times faster than real time.
    void start_clock(double speed);
    double now() const;  // scenario seconds since start_clock (0 before it)
    double speed() const { return speed_; }

    // "[  12.34] kind    text", one per line of text.
    void line(const char *kind, const std::string &text);
    // Text as it stands, without a time stamp.
    void plain(const std::string &text);
    // Ends the capture of standard output (also done by the destructor); idempotent.
    void stop_capture();

private:
    void read_pipe();
    void write_stamped(double t, const char *kind, const std::string &text);

    std::FILE *out_;
    std::mutex mutex_;
    double speed_ = 1;
    std::atomic<bool> started_{false};
    std::chrono::steady_clock::time_point start_{};
    // Capture of standard output.
    int saved_stdout_ = -1;
    bool owns_out_ = false;
    int pipe_read_ = -1;
    std::thread reader_;
};

}  // namespace ispctl::vcam
