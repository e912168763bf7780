// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The settings watcher: what it samples, how it decides that something changed, and its thread.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

namespace ispctl {

// The total exposure gain, as a float, in steps of 1.5: gains less than one step apart share a
// level. A gain too large for the level's range gives the largest level.
constexpr std::int32_t watcher_gain_level(std::uint32_t total_gain) {
    const double level = static_cast<double>(static_cast<float>(total_gain)) / 1.5;
    return level >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(level);
}

// The watcher's loop flag: 1 while its loop runs, 0 once it has ended itself. Its thread is the
// lifecycle's (pipeline/lifecycle.h), which QV_ISP_Start starts and Exit stops.
extern std::atomic<int> gIspWatchRun;

// What the watcher does between leaving its loop and returning: nothing. A link-time seam of its
// own object file, so that a test suite can hold an ending watcher there.
void watcher_loop_left();

}  // namespace ispctl
