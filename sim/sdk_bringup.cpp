// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulated SDK's bring-up calls: ISP memory, sensor registration and init, the sensor
// format, ISP init, the parameter memory and the loading of the ISP parameter file.
#include <cstring>

#include "platform/isp_sdk.h"
#include "sim/internal.h"
#include "sim/param_file.h"

using sim::detail::CallScope;

namespace {

// What FHAdv_Isp_SensorInit hands out: the name must outlive the call, and the registered
// sensor is a token the test can recognise.
char g_sensor_name[64];
int g_sensor_token;

}  // namespace

SIM_API int API_ISP_MemInit(unsigned width, unsigned height) {
    CallScope call("API_ISP_MemInit", {width, height});
    if (call.fault() != 0) return call.fault();
    sim::with_state([&](sim::State &s) {
        s.mem_width = width;
        s.mem_height = height;
    });
    return call.result(0);
}

SIM_API int API_ISP_EnableCircularErrStopFlow(void) {
    return sim::detail::plain_call("API_ISP_EnableCircularErrStopFlow");
}

SIM_API int API_ISP_GetBinAddr(uintptr_t *base, unsigned *size) {
    CallScope call("API_ISP_GetBinAddr");
    if (call.fault() != 0) return call.fault();
    if (base == nullptr || size == nullptr) return call.result(-1);
    const bool null_base = sim::with_state([](sim::State &s) { return s.param_base_null; });
    *base = null_base ? 0 : reinterpret_cast<uintptr_t>(sim::detail::param_memory());
    const unsigned reported = sim::with_state([](sim::State &s) { return s.param_size; });
    *size = reported < sim::kParamMemSize ? reported : sim::kParamMemSize;
    call.replay_out(1, size, sizeof *size);  // the size recorded, within the simulator's memory
    if (*size > sim::kParamMemSize) *size = sim::kParamMemSize;
    return call.result(0);
}

SIM_API int FHAdv_Isp_SensorInit(SensorList *list, SensorRecord *rec) {
    CallScope call("FHAdv_Isp_SensorInit", {list != nullptr ? list->count : -1});
    if (call.fault() != 0) return call.fault();
    if (list == nullptr || rec == nullptr || list->infos == nullptr || list->count < 1)
        return call.result(-1);
    const std::string name = sim::with_state([](sim::State &s) { return s.sensor_name; });
    std::memset(g_sensor_name, 0, sizeof g_sensor_name);
    std::strncpy(g_sensor_name, name.c_str(), sizeof g_sensor_name - 1);
    std::memset(rec, 0, sizeof *rec);
    rec->name = g_sensor_name;
    rec->sensor = &g_sensor_token;
    return call.result(0);
}

SIM_API int API_ISP_SensorRegCb(unsigned id, void *sensor) {
    CallScope call("API_ISP_SensorRegCb", {id, static_cast<long long>(sensor == &g_sensor_token)});
    if (call.fault() != 0) return call.fault();
    sim::with_state([&](sim::State &s) { s.registered_sensor = sensor; });
    return call.result(0);
}

SIM_API int API_ISP_SensorInit(void) { return sim::detail::plain_call("API_ISP_SensorInit"); }

SIM_API int API_ISP_SetSensorFmt(unsigned format) {
    CallScope call("API_ISP_SetSensorFmt", {format});
    if (call.fault() != 0) return call.fault();
    sim::with_state([&](sim::State &s) { s.sensor_format = format; });
    return call.result(0);
}

SIM_API int API_ISP_Init(void) {
    CallScope call("API_ISP_Init");
    if (call.fault() != 0) return call.fault();
    sim::with_state([](sim::State &s) { s.isp_running = true; });
    return call.result(0);
}

// Takes a block of the parameter memory's size: copies it into the parameter memory and, when it
// carries the simulator's format, replaces the SDK's records with the file's.
SIM_API int API_ISP_LoadIspParam(char *buffer) {
    CallScope call("API_ISP_LoadIspParam");
    if (call.fault() != 0) return call.fault();
    if (buffer == nullptr) return call.result(-1);
    sim::with_state([&](sim::State &s) {
        const unsigned size = s.param_size < sim::kParamMemSize ? s.param_size : sim::kParamMemSize;
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(buffer);
        s.loaded_params.assign(bytes, bytes + size);
        std::uint32_t *memory = sim::detail::param_memory();
        for (unsigned offset = 0; offset + 4 <= size; offset += 4) {
            std::uint32_t word;
            std::memcpy(&word, bytes + offset, sizeof word);
            __atomic_store_n(&memory[offset / 4], word, __ATOMIC_RELAXED);
        }
        s.params_recognised = sim::param_file::parse(bytes, size, s);
    });
    return call.result(0);
}
