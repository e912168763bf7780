// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The one way a module thread waits: a timed wait for its whole period on its own stop flag,
// which raising the flag ends at once.
#pragma once

#include <atomic>
#include <cstdint>

namespace ispctl {

// Waits until microseconds have passed or stop is raised, whichever comes first, in one timed
// wait on the flag's own word (monotonic clock, no lock, no allocation; any statically
// initialised std::atomic<int> serves). Returns true when the whole time passed with the flag
// down, false as soon as it is raised (at once if it already was).
bool wait_unless_stopped(std::uint32_t microseconds, const std::atomic<int> &stop);

// Raises stop and wakes every thread waiting on it.
void raise_stop(std::atomic<int> &stop);

}  // namespace ispctl
