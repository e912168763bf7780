// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The virtual camera's scenario time: what "now" is and how the host waits for a moment of the
// scenario, kept in this one place so that the source of time can change without touching the
// host or the console. Scenario time is the simulator's clock of record from start() on: virtual
// time, or the steady clock scaled by the time scale in a real-time run.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "sim/sim.h"

namespace ispctl::vcam {

class Clock {
public:
    // Scenario time 0 is now.
    void start() {
        origin_us_ = sim::now_us();
        started_.store(true);
    }

    // Scenario seconds since start (0 before it).
    double now() const {
        if (!started_.load()) return 0;
        return static_cast<double>(sim::now_us() - origin_us_) / 1e6;
    }

    // Waits until scenario time t. In virtual time that is one wait on the clock, whose moment
    // depends on nothing but t; in real time never longer than max_real seconds, so that the
    // caller sees an interrupt promptly, and the caller checks now() again.
    void wait_until(double t, double max_real) const {
        const auto at =
            origin_us_ + static_cast<std::uint64_t>(std::llround(std::max(t, 0.0) * 1e6));
        if (sim::virtual_time()) {
            sim::sleep_until(at);
            return;
        }
        const std::uint64_t now = sim::now_us();
        const double left_us = at > now ? static_cast<double>(at - now) : 0;
        const double real_us = std::clamp(left_us / sim::time_scale(), 500.0, max_real * 1e6);
        sim::sleep_unscaled_us(static_cast<std::uint64_t>(real_us));
    }

private:
    std::uint64_t origin_us_ = 0;
    std::atomic<bool> started_{false};
};

}  // namespace ispctl::vcam
