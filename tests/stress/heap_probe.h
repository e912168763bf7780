// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// What the process holds: its heap in use (a counting allocator interposed in the test program,
// or the sanitizer's allocator hooks), its threads and its open file descriptors.
#pragma once

#include <cstdint>

namespace ispctl::proof {

struct HeapUse {
    std::int64_t bytes = 0;   // bytes in live blocks
    std::int64_t blocks = 0;  // live blocks
    std::uint64_t allocations = 0;  // allocations since the start of the process
};
HeapUse heap_in_use();

// Called after every allocation while set, never re-entered from an allocation it makes itself.
using AllocationObserver = void (*)(void *block);
void set_allocation_observer(AllocationObserver observer);

int thread_count();    // entries of /proc/self/task
int open_fd_count();   // entries of /proc/self/fd, without the one that lists them

}  // namespace ispctl::proof
