// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The names the simulator answers to: every platform function the module imports, and those of
// them that are the host's services, for which the simulator only provides defaults (both
// generated from platform/calls.txt).
#pragma once

#include <cstddef>
#include <string_view>

namespace sim::detail {

struct Names {
    const char *const *names;
    std::size_t count;
};

// The imports, in the order of platform/calls.txt.
Names platform_imports();
// The host services, which the simulator defines as weak defaults (sim/host_services.cpp), in
// the order of platform/calls.txt.
Names host_service_defaults();
bool is_platform_import(std::string_view name);

}  // namespace sim::detail
