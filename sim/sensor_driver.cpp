// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulated image-sensor driver: a register file with read-only bits and a temperature
// register that follows the die temperature, the AWB gain presets and the integration-time entry;
// the four entries the module only stores in its descriptor.
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>

#include "platform/sensor_driver.h"
#include "sim/internal.h"
#include "sim/sensor.h"

using sim::detail::CallScope;

namespace {

constexpr unsigned short kTemperatureRegister = 0x4C;
constexpr int kNotApplied = INT_MIN;

// Read-only bits per register, and the temperature last applied to the temperature register.
// Atomics, so that reset (which runs under the state lock) needs no lock of its own; the mutex
// makes each read-modify-write of a register whole.
std::mutex g_registers_mutex;
std::array<std::atomic<std::uint16_t>, 65536> g_read_only{};
std::atomic<int> g_applied_temperature{kNotApplied};

void reset_registers(sim::State &) {
    for (std::atomic<std::uint16_t> &mask : g_read_only) mask.store(0);
    g_read_only[kTemperatureRegister].store(0xffff);
    g_applied_temperature.store(kNotApplied);
}
sim::detail::Family g_defaults(reset_registers);

// Brings the temperature register in line with the die temperature when that has changed.
void follow_temperature() {
    const int temperature = sim::with_state([](sim::State &s) { return s.sensor_temperature; });
    std::lock_guard<std::mutex> lock(g_registers_mutex);
    const int applied = g_applied_temperature.load();
    if (temperature == applied) return;
    const int current = sim::sensor_register(kTemperatureRegister);
    const bool set_by_test = applied == kNotApplied && current != 0;
    // Replaced only if it still holds what was read: a value a test sets meanwhile is kept.
    if (!set_by_test)
        sim::detail::replace_sensor_register(kTemperatureRegister, current,
                                             sim::temperature_register_value(temperature));
    g_applied_temperature.store(temperature);
}

// Gain sets of presets 0..3 in the form of AWB command 7: R, G, B.
unsigned g_awb_presets[4][3] = {
    {420, 256, 700},  // incandescent
    {520, 256, 560},  // fluorescent
    {600, 256, 450},  // daylight
    {680, 256, 400},  // shade
};

}  // namespace

namespace sim {

int temperature_register_value(int temperature) {
    return temperature < 0 ? 0 : temperature > 255 ? 255 : temperature;
}

void set_read_only_bits(unsigned short reg, unsigned short mask) { g_read_only[reg].store(mask); }

}  // namespace sim

SIM_API int Sensor_Read(unsigned short reg) {
    CallScope call("Sensor_Read", {reg});
    if (call.fault() != 0) return call.fault();
    if (reg == kTemperatureRegister) follow_temperature();
    return call.result(sim::sensor_register(reg));
}

// Read-only bits keep their value; the register holds 16 bits after a write.
SIM_API int Sensor_Write(unsigned short reg, unsigned short value) {
    CallScope call("Sensor_Write", {reg, value});
    if (call.fault() != 0) return call.fault();
    std::lock_guard<std::mutex> lock(g_registers_mutex);
    const unsigned read_only = g_read_only[reg].load();
    const unsigned old_value = static_cast<unsigned>(sim::sensor_register(reg)) & 0xffff;
    sim::set_sensor_register(reg, static_cast<int>((old_value & read_only) | (value & ~read_only)));
    return call.result(0);
}

// Null for an index outside 0..3 and for a preset the test has switched off.
SIM_API void *GetSensorAwbGain(int preset) {
    CallScope call("GetSensorAwbGain", {preset});
    if (preset < 0 || preset > 3) return nullptr;
    const bool offered =
        sim::with_state([&](sim::State &s) { return (s.sensor_awb_presets >> preset & 1u) != 0; });
    if (!offered) return nullptr;
    call.result(1);
    return g_awb_presets[preset];
}

SIM_API int SetSensorInttExt(unsigned lines) {
    CallScope call("SetSensorInttExt", {lines});
    if (call.fault() != 0) return call.fault();
    sim::with_state([&](sim::State &s) { s.ae_info.u32Intt = lines; });
    return call.result(0);
}

// Stored by the module in its sensor descriptor; journaled so a test can see that they are not
// called by the module itself.
SIM_API void Sensor_Create(void) { CallScope call("Sensor_Create"); }
SIM_API void GetMirrorFlipBayerFormat(void) { CallScope call("GetMirrorFlipBayerFormat"); }
SIM_API void GetSensorLtmCurve(void) { CallScope call("GetSensorLtmCurve"); }
SIM_API void GetDefaultParam(void) { CallScope call("GetDefaultParam"); }
