// The simulated image-sensor driver: a register file, the AWB gain presets and the
// integration-time entry; the four entries the module only stores in its descriptor.
#include "platform/sensor_driver.h"
#include "sim/internal.h"

using sim::detail::CallScope;

namespace {

// Gain sets of presets 0..3 in the form of AWB command 7: R, G, B.
unsigned g_awb_presets[4][3] = {
    {420, 256, 700},  // incandescent
    {520, 256, 560},  // fluorescent
    {600, 256, 450},  // daylight
    {680, 256, 400},  // shade
};

}  // namespace

SIM_API int Sensor_Read(unsigned short reg) {
    CallScope call("Sensor_Read", {reg});
    if (call.fault() != 0) return call.fault();
    return call.result(sim::sensor_register(reg));
}

SIM_API int Sensor_Write(unsigned short reg, unsigned short value) {
    CallScope call("Sensor_Write", {reg, value});
    if (call.fault() != 0) return call.fault();
    sim::set_sensor_register(reg, value);
    return call.result(0);
}

// Null for an index outside 0..3 and for a preset the test has switched off.
SIM_API void *GetSensorAwbGain(int preset) {
    CallScope call("GetSensorAwbGain", {preset});
    if (preset < 0 || preset > 3) return nullptr;
    const bool offered = sim::with_state(
        [&](sim::State &s) { return (s.sensor_awb_presets >> preset & 1u) != 0; });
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
