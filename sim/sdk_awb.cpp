// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulated SDK's white-balance calls: the AWB configuration and an AWB engine that reacts to
// the module's commands and, while automatic, follows the scene's colour temperature.
#include <algorithm>
#include <cstring>

#include "platform/isp_sdk.h"
#include "sim/colour.h"
#include "sim/internal.h"

using sim::detail::CallScope;

namespace {

constexpr unsigned kCmdEnable = 1;    // one word: 1 automatic, 0 off
constexpr unsigned kCmdSetGains = 7;  // three words R, G, B
constexpr unsigned kCmdGetGains = 8;  // fills four words: R, G, B and the colour temperature

void follow_scene(sim::State &s) {
    if (s.awb_cfg.u32Mode != 1) return;
    const std::array<std::uint32_t, 3> gains = sim::awb_gains_for_kelvin(s.scene_kelvin);
    std::copy(gains.begin(), gains.end(), s.awb_gains);
}

sim::detail::Family g_family(
    [](sim::State &s) {
        s.awb_cfg.u32Mode = 1;
        follow_scene(s);
    },
    follow_scene);

}  // namespace

namespace sim {

std::array<std::uint32_t, 3> awb_gains_for_kelvin(unsigned kelvin) {
    const std::uint32_t k = std::clamp(kelvin, 1500u, 15000u);
    return {512u * k / 5000u, 512u, 512u * 5000u / k};
}

void set_sensor_awb_presets(std::uint32_t mask) {
    with_state([&](State &s) { s.sensor_awb_presets = mask; });
}

}  // namespace sim

SIM_API int API_ISP_GetAwbCfg(AwbCfg *cfg) {
    return sim::detail::get_record("API_ISP_GetAwbCfg", &sim::State::awb_cfg, cfg);
}

// Journals the command and the words handed with it: one for command 1, three for 7, the four
// of the (zeroed) buffer for 8.
SIM_API int API_ISP_AWBSendCmd(unsigned cmd, void *data) {
    std::uint32_t words[4] = {0, 0, 0, 0};
    const std::size_t handed = cmd == kCmdSetGains ? 3 : cmd == kCmdGetGains ? 4 : 1;
    if (data != nullptr) std::memcpy(words, data, handed * sizeof words[0]);
    CallScope call("API_ISP_AWBSendCmd", {cmd, data == nullptr ? -1 : words[0]});
    for (std::size_t i = 1; data != nullptr && i < handed; ++i) call.add_arg(words[i]);
    if (call.fault() != 0) return call.fault();
    if (data == nullptr) return call.result(-1);
    sim::with_state([&](sim::State &s) {
        switch (cmd) {
        case kCmdEnable:
            s.awb_cfg.u32Mode = words[0] == 1 ? 1 : 0;
            break;
        case kCmdSetGains:
            std::copy(words, words + 3, s.awb_gains);
            break;
        case kCmdGetGains: {
            const std::uint32_t out[4] = {s.awb_gains[0], s.awb_gains[1], s.awb_gains[2],
                                          s.scene_kelvin};
            std::memcpy(data, out, sizeof out);
            break;
        }
        default:
            break;
        }
    });
    call.replay_out(1, data, handed * sizeof words[0]);
    return call.result(0);
}
