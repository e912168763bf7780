// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// White-balance policy: the manual-gain formula, what each mode asks of the AWB engine, and the
// module's reference gains.
#pragma once

#include <atomic>
#include <cstdint>

#include "ispctl/records.h"

namespace ispctl::colour {

// Gains in the AWB engine's own units, in the order of its gain commands.
struct WbGains {
    std::uint32_t r = 0, g = 0, b = 0;
};

// The last gains read from the AWB engine while it ran automatically, R, G, B; zero at load.
// Each word is read and written whole (no lock: the three may come from different readings).
extern std::atomic<std::uint32_t> gAwbRefGain[3];

// QV_ISP_SetAutoWBctrl without its run wait: refreshes the reference gains from the engine and
// turns automatic white balance back on. For callers that have already waited for the run loop.
void resume_automatic_white_balance();

// AWB engine commands and the configuration word that reports automatic mode.
inline constexpr unsigned kAwbCmdEnable = 1;    // one word: 1 automatic on, 0 off
inline constexpr unsigned kAwbCmdSetGains = 7;  // three words R, G, B
inline constexpr unsigned kAwbCmdGetGains = 8;  // fills R, G, B of a zeroed 16-byte buffer
inline constexpr std::uint32_t kAwbCfgAutomatic = 1;

constexpr bool engine_is_automatic(std::uint32_t cfg_word) { return cfg_word == kAwbCfgAutomatic; }

// One channel's manual gain: the reference scaled by user / 127.5, in unsigned 32-bit arithmetic
// (the product first, then divided by 255, truncating). 128 keeps about the reference, 255
// doubles it and 0 gives 0.
constexpr std::uint32_t manual_gain(std::uint32_t reference, std::uint8_t user) {
    return reference * user * 2u / 255u;
}

constexpr WbGains manual_gains(const WbGains &reference, const WBAttr &attr) {
    return {manual_gain(reference.r, attr.R), manual_gain(reference.g, attr.G),
            manual_gain(reference.b, attr.B)};
}

// What a white-balance mode does once the reference has been refreshed.
enum class WbAction {
    Automatic,  // 0: automatic white balance back on
    Manual,     // 1: engine off, the manual gains
    Preset,     // 2..5: engine off, the sensor's preset 0..3
    EngineOff,  // 6 and above: engine off, nothing more
};

constexpr WbAction wb_action(std::uint32_t mode) {
    if (mode == 0) return WbAction::Automatic;
    if (mode == 1) return WbAction::Manual;
    if (mode <= 5) return WbAction::Preset;
    return WbAction::EngineOff;
}

// The sensor preset a preset mode (2..5) applies.
constexpr int wb_preset_index(std::uint32_t mode) { return static_cast<int>(mode) - 2; }

}  // namespace ispctl::colour
