// The tuned picture values captured after the parameter load, and the last user value of each of
// the four picture adjustments.
#pragma once

#include <atomic>
#include <cstdint>

#include "picture/effect_mapping.h"

namespace ispctl::picture {

// The neutral user value, and the luma reference assumed until one has been read from the SDK.
inline constexpr std::uint8_t kNeutral = 128;

// Written only by FHAdvB_Isp_EffectValueReset, on the host's thread inside bring-up, before the
// setters can run; read by the setters afterwards.
struct EffectBaselineStore {
    std::uint8_t contrast[kEffectTableSize];
    std::uint8_t saturation[kEffectTableSize];
    std::uint8_t apc1[kEffectTableSize];
    std::uint8_t apc2[kEffectTableSize];
    std::uint8_t lumaRef;
};
extern EffectBaselineStore EffectBaselines;

// Low 8 bits of the last value each setter received. Setters and getters may run on different
// host threads, so each value is an atomic byte.
struct EffectCurrentStore {
    std::atomic<std::uint8_t> contrast{kNeutral};
    std::atomic<std::uint8_t> saturation{kNeutral};
    std::atomic<std::uint8_t> sharpness{kNeutral};
    std::atomic<std::uint8_t> brightness{kNeutral};
};
extern EffectCurrentStore EffectCurrent;

}  // namespace ispctl::picture
