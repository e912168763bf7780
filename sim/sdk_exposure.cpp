// The simulated SDK's exposure calls: the AE configuration and information records, AE commands,
// the AE enable and the sensor frame rate.
#include <cstring>

#include "platform/isp_sdk.h"
#include "sim/internal.h"

using sim::detail::CallScope;

namespace {

sim::detail::Family g_defaults([](sim::State &s) {
    s.ae_cfg.u08LumaRef = 128;
    s.ae_cfg.u16IspGainMax = 256;
    s.ae_cfg.u16SensorGainMax = 256;
    s.ae_cfg.u16InttMax = 1939;
    s.ae_info.u32Intt = 1000;
    s.ae_info.u32IspGain = 64;
    s.ae_info.u32SensorGain = 64;
    s.ae_info.u32TotalGain = 64;
});

// The first word behind a command's data pointer, for the journal.
long long first_word(const void *data) {
    if (data == nullptr) return -1;
    std::uint32_t word;
    std::memcpy(&word, data, sizeof word);
    return word;
}

}  // namespace

SIM_API int API_ISP_GetAeCfg(AeCfg *cfg) {
    return sim::detail::get_record("API_ISP_GetAeCfg", &sim::State::ae_cfg, cfg);
}

SIM_API int API_ISP_GetAeInfo(AeInfo *info) {
    return sim::detail::get_record("API_ISP_GetAeInfo", &sim::State::ae_info, info);
}

SIM_API int API_ISP_SetAeInfo(AeInfo *info) {
    return sim::detail::set_record("API_ISP_SetAeInfo", &sim::State::ae_info,
                                   static_cast<const AeInfo *>(info));
}

SIM_API int API_ISP_AESendCmd(unsigned cmd, void *data) {
    CallScope call("API_ISP_AESendCmd", {cmd, first_word(data)});
    return call.fault() != 0 ? call.fault() : call.result(0);
}

SIM_API int API_ISP_AEAlgEn(unsigned enable) {
    CallScope call("API_ISP_AEAlgEn", {enable});
    return call.fault() != 0 ? call.fault() : call.result(0);
}

SIM_API int API_ISP_SetSensorFrameRate(int value) {
    CallScope call("API_ISP_SetSensorFrameRate", {value});
    return call.fault() != 0 ? call.fault() : call.result(0);
}
