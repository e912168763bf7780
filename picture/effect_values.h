// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The tuned picture values captured after the parameter load, and the last user value of each of
// the four picture adjustments.
#pragma once

#include <atomic>
#include <cstdint>

#include "picture/effect_mapping.h"

namespace ispctl::picture {

// The neutral user value, and the luma reference assumed until one has been read from the SDK.
inline constexpr std::uint8_t kNeutral = 128;

// Written only by capture_effect_baselines, on the host's thread inside bring-up, before the
// setters can run; read by the setters afterwards.
struct EffectBaselineStore {
    std::uint8_t contrast[kEffectTableSize];
    std::uint8_t saturation[kEffectTableSize];
    std::uint8_t apc1[kEffectTableSize];
    std::uint8_t apc2[kEffectTableSize];
    std::uint8_t lumaRef;
};
extern EffectBaselineStore gEffectBaselines;

// Low 8 bits of the last value each setter received. Setters and getters may run on different
// host threads, so each value is an atomic byte.
struct EffectCurrentStore {
    std::atomic<std::uint8_t> contrast{kNeutral};
    std::atomic<std::uint8_t> saturation{kNeutral};
    std::atomic<std::uint8_t> sharpness{kNeutral};
    std::atomic<std::uint8_t> brightness{kNeutral};
};
extern EffectCurrentStore gEffectCurrent;

// FHAdvB_Isp_EffectValueReset: captures the baselines from the SDK's records as the parameter
// file tuned them, and sets the four user values back to 128. Bring-up calls it right after the
// parameter load.
void capture_effect_baselines();

}  // namespace ispctl::picture
