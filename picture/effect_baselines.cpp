// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The effect baselines: the contrast, saturation and sharpening tables and the AE luma reference
// as the parameter file tuned them, captured once after the parameter load.
#include <cstring>

#include "ispctl/ispctl.h"
#include "picture/effect_values.h"
#include "platform/isp_sdk.h"

namespace ispctl::picture {

constinit EffectBaselineStore gEffectBaselines{{}, {}, {}, {}, kNeutral};
constinit EffectCurrentStore gEffectCurrent;

void capture_effect_baselines() {
    // Only records the SDK actually returned are taken; a failed read keeps the baseline as it
    // was (zero tables and luma reference 128 at the first capture). Nothing is written back.
    ContrastCfg contrast{};
    if (API_ISP_GetContrastCfg(&contrast) == 0)
        std::memcpy(gEffectBaselines.contrast, contrast.u08Table, kEffectTableSize);

    SaturationCfg saturation{};
    if (API_ISP_GetSaturation(&saturation) == 0)
        std::memcpy(gEffectBaselines.saturation, saturation.u08Table, kEffectTableSize);

    ApcCfg apc{};
    if (API_ISP_GetApcCfg(&apc) == 0) {
        std::memcpy(gEffectBaselines.apc1, apc.u08Table1, kEffectTableSize);
        std::memcpy(gEffectBaselines.apc2, apc.u08Table2, kEffectTableSize);
    }

    AeCfg ae{};
    if (API_ISP_GetAeCfg(&ae) == 0) gEffectBaselines.lumaRef = ae.u08LumaRef;

    gEffectCurrent.contrast.store(kNeutral);
    gEffectCurrent.saturation.store(kNeutral);
    gEffectCurrent.sharpness.store(kNeutral);
    gEffectCurrent.brightness.store(kNeutral);
}

}  // namespace ispctl::picture

ISPCTL_EXPORT int FHAdvB_Isp_EffectValueReset(void) {
    ispctl::picture::capture_effect_baselines();
    return 0;
}
