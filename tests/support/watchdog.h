// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A watchdog for the tests that could deadlock: a deadlock ends the process with a message
// instead of hanging the suite.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/watch.h"

namespace ispctl::test {

// Ends the process when the test has not finished in time: a deadlock fails instead of hanging.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : watch_(limit, [limit] {
              std::fprintf(stderr, "stress test still busy after %lld s: the module deadlocked\n",
                           static_cast<long long>(limit.count()));
              std::_Exit(1);
          }) {}

private:
    support::WatchThread watch_;
};

}  // namespace ispctl::test
