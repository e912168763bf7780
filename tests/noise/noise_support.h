// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Helpers of the noise tests: filter records filled with a byte pattern, so that a field the
// module must leave alone shows when it changes, and log lines with their source line masked.
#pragma once

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/isp_sdk.h"
#include "sim/sim.h"

namespace ispctl::test {

template <class Record>
Record patterned(std::uint8_t seed) {
    Record r;
    auto *bytes = reinterpret_cast<std::uint8_t *>(&r);
    for (std::size_t i = 0; i < sizeof r; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return r;
}

template <class Record>
bool same_bytes(const Record &a, const Record &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// "Fn 42 text" and "[Fn]-[42]text" with the line number replaced by '#'.
inline std::string mask_line(const std::string &text) {
    static const std::regex line(R"(^(\[?\w+\]?(?: |-\[))\d+)");
    return std::regex_replace(text, line, "$1#", std::regex_constants::format_first_only);
}

// The trace lines sent to the host so far, with their line numbers masked.
inline std::vector<std::string> masked_traces() {
    std::vector<std::string> lines;
    for (const std::string &text : sim::trace_lines()) lines.push_back(mask_line(text));
    return lines;
}

}  // namespace ispctl::test
