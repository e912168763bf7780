// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The heap the process holds in use: a counting allocator interposed in the program that links
// this, or the sanitizer's allocator hooks.
#pragma once

#include <cstdint>

namespace ispctl::support {

struct HeapUse {
    std::int64_t bytes = 0;         // bytes in live blocks
    std::int64_t blocks = 0;        // live blocks
    std::uint64_t allocations = 0;  // allocations since the start of the process
};
HeapUse heap_in_use();

// Called after every allocation while set, never re-entered from an allocation it makes itself.
using AllocationObserver = void (*)(void *block);
void set_allocation_observer(AllocationObserver observer);

}  // namespace ispctl::support
