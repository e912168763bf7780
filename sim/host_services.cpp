// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulated host application: SysInfo, the log services, IR-cut and day/night state,
// the change-resolution flag, the parameter-set kind and the eight parameter-set loaders.
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/host_services.h"
#include "sim/internal.h"

using sim::detail::CallScope;

// The host's services here are defaults for a host that does not define them: weak definitions,
// which `nm -D` shows as W and the host check (ispctlCheckHost.cmake) lists as defaults a host
// relies on. The dynamic loader still takes the first definition in the process's lookup order,
// so a host that exports its own service (-rdynamic) is the one the module calls.
#define SIM_HOST_DEFAULT SIM_API __attribute__((weak))

namespace {

std::string format(const char *fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    return text;
}

int log_line(const char *fn, sim::LogKind kind, int level, int module, const char *fmt,
             va_list args) {
    CallScope call(fn, {level, module});
    std::string text = fmt != nullptr ? format(fmt, args) : std::string();
    call.set_text(text);
    sim::detail::note_log(kind, std::move(text), level, module);
    return call.result(0);
}

template <class Getter>
int host_value(const char *fn, Getter getter) {
    CallScope call(fn);
    if (call.fault() != 0) return call.fault();
    return call.result(sim::with_state([&](sim::State &s) { return getter(s); }));
}

}  // namespace

SIM_HOST_DEFAULT void *GetSysInfo(void) {
    CallScope call("GetSysInfo");
    if (call.fault() != 0) return nullptr;  // a failing call has no record
    if (call.replaying()) {
        // The host's configuration as recorded, byte by byte: the module's threads read it meanwhile.
        std::uint8_t *bytes = sim::detail::sysinfo_bytes();
        std::vector<std::uint8_t> recorded(sim::kSysInfoSize);
        for (std::size_t i = 0; i < recorded.size(); ++i)
            recorded[i] = __atomic_load_n(&bytes[i], __ATOMIC_RELAXED);
        call.replay_out(-1, recorded.data(), recorded.size());
        for (std::size_t i = 0; i < recorded.size(); ++i)
            __atomic_store_n(&bytes[i], recorded[i], __ATOMIC_RELAXED);
    }
    if (!sim::detail::sysinfo_present()) return nullptr;
    call.result(1);  // the journal's mark of an address returned
    return sim::detail::sysinfo_bytes();
}

SIM_HOST_DEFAULT int LogTrace(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int rc = log_line("LogTrace", sim::LogKind::Trace, 0, 0, fmt, args);
    va_end(args);
    return rc;
}

SIM_HOST_DEFAULT int QV_SYSLOG(int level, int module, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int rc = log_line("QV_SYSLOG", sim::LogKind::Syslog, level, module, fmt, args);
    va_end(args);
    return rc;
}

SIM_HOST_DEFAULT int QV_SYSERROR(int module, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int rc = log_line("QV_SYSERROR", sim::LogKind::Syserror, 0, module, fmt, args);
    va_end(args);
    return rc;
}

SIM_HOST_DEFAULT int QV_GET_IRCUT_VALUE(void) {
    return host_value("QV_GET_IRCUT_VALUE", [](sim::State &s) { return s.ircut_value; });
}

SIM_HOST_DEFAULT int QV_LOCAL_GetDayOrNight(void) {
    return host_value("QV_LOCAL_GetDayOrNight", [](sim::State &s) { return s.day_or_night; });
}

SIM_HOST_DEFAULT int QV_LOCAL_GetDayNightStatus(void) {
    return host_value("QV_LOCAL_GetDayNightStatus",
                      [](sim::State &s) { return s.day_night_status; });
}

SIM_HOST_DEFAULT int QV_GET_ChangeResolutionFlag(int *flag) {
    CallScope call("QV_GET_ChangeResolutionFlag");
    if (call.fault() != 0) return call.fault();
    if (flag != nullptr)
        *flag = sim::with_state([](sim::State &s) { return s.change_resolution_flag; });
    call.replay_out(0, flag, sizeof *flag);
    return call.result(0);
}

SIM_HOST_DEFAULT int QV_SET_ChangeResolutionFlag(int flag) {
    CallScope call("QV_SET_ChangeResolutionFlag", {flag});
    if (call.fault() != 0) return call.fault();
    sim::with_state([&](sim::State &s) { s.change_resolution_flag = flag; });
    return call.result(0);
}

SIM_HOST_DEFAULT int QV_GET_LoadISPHexFileType(void) {
    return host_value("QV_GET_LoadISPHexFileType", [](sim::State &s) { return s.hex_file_type; });
}

SIM_HOST_DEFAULT int QV_SET_LoadISPHexFileType(int type) {
    CallScope call("QV_SET_LoadISPHexFileType", {type});
    if (call.fault() != 0) return call.fault();
    sim::with_state([&](sim::State &s) { s.hex_file_type = type; });
    return call.result(0);
}

// ---- Parameter-set loaders ----
// A successful load records the kind of the set now in force, as the host does.

namespace {

constexpr const char *kLoaders[] = {
    "QV_ISP_LoadDayCfg",           "QV_ISP_LoadNightCfg",           "QV_ISP_LoadDayHighTMPCfg",
    "QV_ISP_LoadNightHighTMPCfg",  "QV_Isp_LoadLowDayCfg",          "QV_Isp_LoadLowNightCfg",
    "QV_Isp_LoadLowDayHighTMPCfg", "QV_Isp_LoadLowNightHighTMPCfg",
};

int load_set(const char *fn, int kind) {
    CallScope call(fn);  // runs the loader callback, if any, before the load
    if (call.fault() != 0) return call.fault();
    if (std::optional<int> scripted = call.scripted(); scripted && *scripted != 0)
        return call.result(*scripted);
    sim::with_state([&](sim::State &s) { s.hex_file_type = kind; });
    return call.result(0);
}

}  // namespace

namespace sim {

void set_loader_callback(std::function<void()> callback) {
    for (const char *loader : kLoaders) set_call_callback(loader, callback);
}

}  // namespace sim

SIM_HOST_DEFAULT int QV_ISP_LoadDayCfg(void) { return load_set(kLoaders[0], 0); }
SIM_HOST_DEFAULT int QV_ISP_LoadNightCfg(void) { return load_set(kLoaders[1], 0); }
SIM_HOST_DEFAULT int QV_ISP_LoadDayHighTMPCfg(void) { return load_set(kLoaders[2], 2); }
SIM_HOST_DEFAULT int QV_ISP_LoadNightHighTMPCfg(void) { return load_set(kLoaders[3], 2); }
SIM_HOST_DEFAULT int QV_Isp_LoadLowDayCfg(void) { return load_set(kLoaders[4], 1); }
SIM_HOST_DEFAULT int QV_Isp_LoadLowNightCfg(void) { return load_set(kLoaders[5], 1); }
SIM_HOST_DEFAULT int QV_Isp_LoadLowDayHighTMPCfg(void) { return load_set(kLoaders[6], 3); }
SIM_HOST_DEFAULT int QV_Isp_LoadLowNightHighTMPCfg(void) { return load_set(kLoaders[7], 3); }
