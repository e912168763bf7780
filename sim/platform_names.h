// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The names the simulator answers to: every platform function the module imports (generated
// from platform/imports.txt), and those of them that are the host's services, for which the
// simulator only provides defaults.
#pragma once

#include <cstddef>
#include <string_view>

namespace sim::detail {

struct Names {
    const char *const *names;
    std::size_t count;
};

// platform/imports.txt, in its order.
Names platform_imports();
// The host services the simulator defines as weak defaults (sim/host_services.cpp), in the
// order of platform/imports.txt.
Names host_service_defaults();
bool is_platform_import(std::string_view name);

}  // namespace sim::detail
