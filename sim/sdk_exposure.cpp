// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulated SDK's exposure calls: the AE configuration and information records, AE commands,
// the AE enable, the sensor frame rate, and the AE engine that runs on every ISP step.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/isp_sdk.h"
#include "sim/exposure.h"
#include "sim/internal.h"

using sim::detail::CallScope;

namespace {

constexpr double kUnity = 64.0;

// Places exposure (lines x gain factor) on the parts of the AE information the engine drives.
void apply_exposure(sim::State &s, double exposure) {
    AeInfo &ae = s.ae_info;
    const double intt_max = std::max<double>(1, s.ae_cfg.u16InttMax);
    const double gain_now = std::max<double>(ae.u32TotalGain, 1) / kUnity;
    if (s.ae_auto_intt) {
        // Integration first: it adds no noise. The gains keep their factor if fixed.
        const double lines = s.ae_auto_gain ? exposure : exposure / gain_now;
        ae.u32Intt = static_cast<std::uint32_t>(std::clamp(std::round(lines), 1.0, intt_max));
    }
    if (s.ae_auto_gain) {
        const double needed = exposure / std::max<std::uint32_t>(ae.u32Intt, 1) * kUnity;
        const double sensor_max = std::max<double>(kUnity, s.ae_cfg.u16SensorGainMax);
        const double isp_max = std::max<double>(kUnity, s.ae_cfg.u16IspGainMax);
        const double sensor = std::clamp(std::round(needed), kUnity, sensor_max);
        const double isp = std::clamp(std::round(needed * kUnity / sensor), kUnity, isp_max);
        ae.u32SensorGain = static_cast<std::uint32_t>(sensor);
        ae.u32IspGain = static_cast<std::uint32_t>(isp);
        ae.u32TotalGain = (ae.u32SensorGain * ae.u32IspGain) >> 6;
    }
}

void ae_step(sim::State &s) {
    const AeInfo &ae = s.ae_info;
    s.ae_luma = sim::scene_luma(s.scene_brightness, ae.u32Intt, ae.u32TotalGain);
    if (s.ae_enabled && (s.ae_auto_intt || s.ae_auto_gain)) {
        const double target = std::max<double>(s.ae_cfg.u08LumaRef, 1);
        if (std::fabs(s.ae_luma - target) > sim::kAeLumaTolerance) {
            const double ratio = s.ae_luma <= 0 ? 2.0 : std::clamp(target / s.ae_luma, 0.5, 2.0);
            const double exposure = std::max<std::uint32_t>(ae.u32Intt, 1) *
                                    (std::max<std::uint32_t>(ae.u32TotalGain, 1) / kUnity);
            apply_exposure(s, exposure * ratio);
        }
    }
    // The SDK mirrors the applied total gain into its parameter memory.
    const std::uint32_t low = sim::param_word(sim::kTotalGainParamOffset) & 0xfffu;
    sim::set_param_word(sim::kTotalGainParamOffset,
                        ((s.ae_info.u32TotalGain & 0xfffffu) << 12) | low);
}

sim::detail::Family g_defaults(
    [](sim::State &s) {
        s.ae_cfg.u08LumaRef = 128;
        s.ae_cfg.u16IspGainMax = 256;
        s.ae_cfg.u16SensorGainMax = 256;
        s.ae_cfg.u16InttMax = 1939;
        s.ae_info.u32Intt = 1000;
        s.ae_info.u32IspGain = 64;
        s.ae_info.u32SensorGain = 64;
        s.ae_info.u32TotalGain = 64;
    },
    ae_step);

// The first word behind a command's data pointer.
std::optional<std::uint32_t> first_word(const void *data) {
    if (data == nullptr) return std::nullopt;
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

// Journaled as the command and the word handed over (-1 for a null pointer).
SIM_API int API_ISP_AESendCmd(unsigned cmd, void *data) {
    const std::optional<std::uint32_t> word = first_word(data);
    CallScope call("API_ISP_AESendCmd", {cmd, word ? static_cast<long long>(*word) : -1});
    if (call.fault() != 0) return call.fault();
    if (!word) return call.result(-1);
    const std::uint32_t value = *word;
    sim::with_state([&](sim::State &s) {
        switch (cmd) {
        case 1:
            s.ae_auto_intt = value != 0;
            break;
        case 2:
            s.ae_auto_gain = value != 0;
            break;
        case 4: {
            const auto target = static_cast<std::int32_t>(value);
            s.ae_cfg.u08LumaRef = static_cast<std::uint8_t>(std::clamp(target, 0, 255));
            break;
        }
        case 14:
            s.ae_cfg.u08MeteringMode = static_cast<std::uint8_t>(value);
            break;
        case 15:
            s.ae_cfg.u08MeteringLevel = static_cast<std::uint8_t>(7 - std::min(value, 7u));
            break;
        default:
            break;
        }
    });
    call.replay_out(1, data, sizeof value);
    return call.result(0);
}

SIM_API int API_ISP_AEAlgEn(unsigned enable) {
    CallScope call("API_ISP_AEAlgEn", {enable});
    if (call.fault() != 0) return call.fault();
    sim::with_state([&](sim::State &s) { s.ae_enabled = enable != 0; });
    return call.result(0);
}

SIM_API int API_ISP_SetSensorFrameRate(int value) {
    CallScope call("API_ISP_SetSensorFrameRate", {value});
    if (call.fault() != 0) return call.fault();
    sim::with_state([&](sim::State &s) { s.sensor_frame_rate_mode = value; });
    return call.result(0);
}
