// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// How a noise-reduction mode and the user's strengths change the spatial (2D) and temporal (3D)
// filter records.
#pragma once

#include <cstdint>

#include "ispctl/records.h"
#include "platform/isp_sdk.h"

namespace ispctl::noise {

// Strength-mode word of both records: the SDK's own strength, or the record's u08Str.
inline constexpr std::uint32_t kNrStrengthFromSdk = 1;
inline constexpr std::uint32_t kNrStrengthFromUser = 0;

// The highest mode; higher modes leave both records as they were read.
inline constexpr std::uint8_t kDnrLastMode = 3;

// The user's spatial strength 0..255 on the filter's scale 0..15; 255 gives exactly 15.
constexpr std::uint8_t dnr_spatial_strength(std::uint8_t user) {
    return static_cast<std::uint8_t>(user / 17);
}

// Which filter takes its strength from the user in a mode (0 = both from the SDK).
constexpr bool dnr_mode_sets_2d(std::uint8_t mode) { return mode == 1 || mode == 3; }
constexpr bool dnr_mode_sets_3d(std::uint8_t mode) { return mode == 2 || mode == 3; }

// Applies attr to the records as read. Modes 0..3 enable both filters and choose, filter by
// filter, the SDK's strength or the user's; any other mode changes nothing. Fields that a mode
// does not name keep what the SDK held. The temporal strength goes in unscaled.
constexpr void apply_dnr_mode(const DNRAttr &attr, Nr2dCfg &nr2d, Nr3dCfg &nr3d) {
    if (attr.DNRModel > kDnrLastMode) return;
    nr2d.bNR2DEn = 1;
    nr3d.bNR3DEn = 1;
    if (dnr_mode_sets_2d(attr.DNRModel)) {
        nr2d.u32StrengthMode = kNrStrengthFromUser;
        nr2d.u08Str = dnr_spatial_strength(attr.DNR2DStrength);
    } else {
        nr2d.u32StrengthMode = kNrStrengthFromSdk;
    }
    if (dnr_mode_sets_3d(attr.DNRModel)) {
        nr3d.u32StrengthMode = kNrStrengthFromUser;
        nr3d.u08Str = attr.DNR3DStrength;
    } else {
        nr3d.u32StrengthMode = kNrStrengthFromSdk;
    }
}

}  // namespace ispctl::noise
