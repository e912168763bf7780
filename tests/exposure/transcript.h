// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The journal as readable lines, for asserting whole call sequences with their log lines:
// "API_ISP_AESendCmd(14,3)" for a call, "QV_ISP_SetBLCAttr: ctrlMode 1" for a LogTrace line
// (function name kept, source line dropped).
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace ispctl::test {

inline std::string describe(const sim::Call &call) {
    if (call.fn == "LogTrace") {
        static const std::regex traced(R"(^(\w+) [0-9]+ ([\s\S]*?)\n?$)");
        std::smatch match;
        if (std::regex_match(call.text, match, traced))
            return match[1].str() + ": " + match[2].str();
        return "LogTrace: " + call.text;
    }
    std::string line = call.fn + "(";
    for (std::size_t i = 0; i < call.args.size(); ++i)
        line += (i == 0 ? "" : ",") + std::to_string(call.args[i]);
    return line + ")";
}

inline std::vector<std::string> transcript() {
    std::vector<std::string> lines;
    for (const sim::Call &call : sim::journal()) lines.push_back(describe(call));
    return lines;
}

// The AE commands sent, as {command, value} pairs.
inline std::vector<std::pair<long long, long long>> ae_commands() {
    std::vector<std::pair<long long, long long>> commands;
    for (const sim::Call &call : sim::journal("API_ISP_AESendCmd"))
        commands.emplace_back(call.args.at(0), call.args.at(1));
    return commands;
}

}  // namespace ispctl::test
