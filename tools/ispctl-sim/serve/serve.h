// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// ispctl-sim --serve: the virtual camera run with the console's web page beside it.
#pragma once

#include <optional>
#include <string>

#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/scenario/scenario.h"

namespace ispctl::vcam {

inline constexpr const char *kDefaultServeAddress = "127.0.0.1";
inline constexpr int kDefaultServePort = 8642;

struct ServeAddress {
    std::string address = kDefaultServeAddress;  // an IPv4 address of this machine
    int port = kDefaultServePort;                // 0: any free port
};
// "[ADDR:]PORT" (empty: the default); std::nullopt with *why when it is not one.
std::optional<ServeAddress> parse_serve_address(const std::string &text, std::string *why);

// Serves the console while the scenario plays (until interrupted, or for the duration given);
// scenario_text is the scenario as read (saved sessions start from it). Returns the run's exit
// status, or kExitUsage when the address cannot be listened on.
int serve_camera(const Scenario &scenario, const std::string &scenario_text, Options options,
                 const ServeAddress &address);

}  // namespace ispctl::vcam
