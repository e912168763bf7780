// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
#include "tools/ispctl-sim/camera/readable.h"

#include <cstdio>

#include "tools/ispctl-sim/camera/call_kinds.h"

namespace ispctl::vcam {

namespace {

// The calls whose first argument is a sensor register number.
bool takes_register(const std::string &fn) {
    return fn == "Sensor_Read" || fn == "Sensor_Write" || fn == "QV_Write_Sensor_Register_Func" ||
           fn == "QV_Read_Sensor_Register_Func" || fn == "QV_Write_Sensor_Register_BIT_Func";
}

// The registers the module knows by name.
const char *register_name(long long reg) {
    switch (reg) {
    case 0x4c:
        return "temperature";
    case 0x8c:
        return "black point";
    default:
        return nullptr;
    }
}

}  // namespace

std::string readable_call(const std::string &fn, const std::vector<long long> &args) {
    std::string text = fn + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i != 0) text += ", ";
        // Only a non-negative first argument is written in hex. %llx would print -1 as
        // 0xffffffffffffffff, so a negative value falls through to decimal and shows as -1.
        if (i == 0 && takes_register(fn) && args[i] >= 0) {
            // Large enough for the longest value: "0x", sixteen digits and the ending null take 19
            // bytes.
            char hex[24];
            std::snprintf(hex, sizeof hex, "0x%llx", args[i]);
            text += hex;
            if (const char *name = register_name(args[i])) text += std::string(" ") + name;
        } else {
            text += std::to_string(args[i]);
        }
    }
    return text + ")";
}

std::string readable_host_call(const std::string &fn, const std::vector<long long> &args) {
    const auto kinds = call_kinds().find(fn);
    // A function the table does not list gets "i:", which has no argument letters, so all its
    // arguments print in decimal.
    const std::string k = kinds != call_kinds().end() ? kinds->second : "i:";
    std::string text = fn + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The kinds string is the result's letter, a colon, then one letter per argument, so
        // argument 0 is described at index 2. An argument past the end of the string is taken as a
        // plain number.
        const bool address = i + 2 < k.size() && k[i + 2] == 'a';
        text += (i == 0 ? "" : ", ") +
                (address ? std::string(args[i] == 0 ? "null" : "ptr") : std::to_string(args[i]));
    }
    return text + ")";
}

std::string readable_result(const std::string &fn, long long result) {
    const auto kinds = call_kinds().find(fn);
    // The first letter describes the result.
    if (kinds != call_kinds().end() && kinds->second[0] == 'a') return result == 0 ? "null" : "ptr";
    return std::to_string(result);
}

}  // namespace ispctl::vcam
