// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The facts of a call by its name, from the generated table.
#include "base/call_facts.h"

#include <algorithm>

namespace ispctl::base {

const CallFacts *facts_of(std::string_view fn) {
    const std::uint16_t *const end = kCallsByName + kCallCount;
    const std::uint16_t *at =
        std::lower_bound(kCallsByName, end, fn, [](std::uint16_t i, std::string_view name) {
            return std::string_view(kCallTable[i].name) < name;
        });
    return at != end && fn == kCallTable[*at].name ? &kCallTable[*at] : nullptr;
}

}  // namespace ispctl::base
