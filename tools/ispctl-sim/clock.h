// The virtual camera's scenario time: what "now" is and how the host waits for a moment of the
// scenario, kept in this one place so that the source of time can change without touching the
// host or the console. Scenario time runs `speed` times faster than the steady clock.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace ispctl::vcam {

class Clock {
public:
    // Scenario time 0 is now.
    void start(double speed) {
        speed_ = speed;
        start_ = std::chrono::steady_clock::now();
        started_.store(true);
    }
    double speed() const { return speed_; }

    // Scenario seconds since start (0 before it).
    double now() const {
        if (!started_.load()) return 0;
        const std::chrono::duration<double> real = std::chrono::steady_clock::now() - start_;
        return real.count() * speed_;
    }

    // Waits until scenario time t, but never longer than max_real seconds of real time, so that
    // the caller sees an interrupt promptly; the caller checks now() again.
    void wait_until(double t, double max_real) const {
        const double real = std::clamp((t - now()) / speed_, 0.0005, max_real);
        std::this_thread::sleep_for(std::chrono::duration<double>(real));
    }

private:
    double speed_ = 1;
    std::atomic<bool> started_{false};
    std::chrono::steady_clock::time_point start_{};
};

}  // namespace ispctl::vcam
