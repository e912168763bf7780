// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulator's C interface (sim/ispsim.h): thin shells over the C++ test API that check
// their arguments, so that a mistyped name, an oversized path or a value out of range is refused
// rather than ignored.
#include "sim/ispsim.h"

#include <cstring>
#include <vector>

#include "sim/module_files.h"
#include "sim/platform_names.h"
#include "sim/sim.h"

namespace {

// The longest paths the redirections hold (sim/libc_interpose.cpp, sim/shell.cpp).
constexpr std::size_t kParamPathMax = 4096;
constexpr std::size_t kLogPathMax = 1024;

bool known(const char *fn) { return fn != nullptr && sim::detail::is_platform_import(fn); }

const char *or_empty(const char *path) { return path != nullptr ? path : ""; }

}  // namespace

extern "C" {

void ispsim_reset(void) { sim::reset(); }

int ispsim_set_param_file(const char *path) {
    if (std::strlen(or_empty(path)) >= kParamPathMax) return -1;
    sim::set_param_file(or_empty(path));
    return 0;
}

int ispsim_write_sample_param_file(const char *path) {
    if (path == nullptr) return -1;
    return sim::write_sample_param_file(path) ? 0 : -1;
}

int ispsim_set_hex_log(const char *path) {
    if (std::strlen(or_empty(path)) >= kLogPathMax) return -1;
    sim::redirect_shell_log(or_empty(path));
    return 0;
}

int ispsim_fail(const char *fn, int code, int from, int times) {
    if (!known(fn) || from < 1 || from > ISPSIM_FAULT_CALLS_MAX || times > ISPSIM_FAULT_CALLS_MAX)
        return -1;
    sim::fail(fn, code, from, times);
    return 0;
}

void ispsim_clear_faults(void) { sim::clear_faults(); }

int ispsim_script(const char *fn, const int *values, size_t count) {
    if (!known(fn) || (values == nullptr && count > 0) || count > ISPSIM_SCRIPT_VALUES_MAX)
        return -1;
    sim::script(fn, std::vector<int>(values, values + count));
    return 0;
}

int ispsim_set_step_time_us(unsigned microseconds) {
    if (microseconds > ISPSIM_STEP_TIME_MAX_US) return -1;
    sim::with_state([&](sim::State &s) { s.run_step_us = microseconds; });
    return 0;
}

int ispsim_set_time_scale(double speed) {
    // Written so that NaN fails too.
    if (!(speed >= ISPSIM_TIME_SCALE_MIN && speed <= ISPSIM_TIME_SCALE_MAX)) return -1;
    sim::set_time_scale(speed);
    return 0;
}

unsigned long long ispsim_clock_ns(void) { return sim::now_ns(); }

long long ispsim_call_count(const char *fn) {
    if (!known(fn)) return -1;
    return static_cast<long long>(sim::call_count(fn));
}

size_t ispsim_host_defaults_used(const char **names, size_t capacity) {
    const sim::detail::Names defaults = sim::detail::host_service_defaults();
    std::size_t used = 0;
    for (std::size_t i = 0; i < defaults.count; ++i) {
        if (sim::call_count(defaults.names[i]) == 0) continue;
        if (names != nullptr && used < capacity) names[used] = defaults.names[i];
        ++used;
    }
    return used;
}

}  // extern "C"
