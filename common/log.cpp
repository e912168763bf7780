// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The standard-output form of the module's logging.
#include "common/log.h"

#include <cstdarg>

namespace ispctl {

void print_as(const char *function, int line, const char *fmt, ...) {
    // One lock of the stream for prefix and message, so that lines of two threads never mix.
    flockfile(stdout);
    std::printf("[%s - %d]: ", function, line);
    va_list args;
    va_start(args, fmt);
    std::vprintf(fmt, args);
    va_end(args);
    std::fflush(stdout);
    funlockfile(stdout);
}

}  // namespace ispctl
