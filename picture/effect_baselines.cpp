// The effect baselines: the contrast, saturation and sharpening tables and the AE luma reference
// as the parameter file tuned them, captured once after the parameter load.
#include <cstring>

#include "ispctl/ispctl.h"
#include "picture/effect_values.h"
#include "platform/isp_sdk.h"

namespace ispctl::picture {

constinit EffectBaselineStore EffectBaselines{{}, {}, {}, {}, kNeutral};
constinit EffectCurrentStore EffectCurrent;

}  // namespace ispctl::picture

ISPCTL_EXPORT int FHAdvB_Isp_EffectValueReset(void) {
    using namespace ispctl::picture;
    // Only records the SDK actually returned are taken; a failed read keeps the baseline as it
    // was (zero tables and luma reference 128 at the first capture). Nothing is written back.
    ContrastCfg contrast{};
    if (API_ISP_GetContrastCfg(&contrast) == 0)
        std::memcpy(EffectBaselines.contrast, contrast.u08Table, kEffectTableSize);

    SaturationCfg saturation{};
    if (API_ISP_GetSaturation(&saturation) == 0)
        std::memcpy(EffectBaselines.saturation, saturation.u08Table, kEffectTableSize);

    ApcCfg apc{};
    if (API_ISP_GetApcCfg(&apc) == 0) {
        std::memcpy(EffectBaselines.apc1, apc.u08Table1, kEffectTableSize);
        std::memcpy(EffectBaselines.apc2, apc.u08Table2, kEffectTableSize);
    }

    AeCfg ae{};
    if (API_ISP_GetAeCfg(&ae) == 0) EffectBaselines.lumaRef = ae.u08LumaRef;

    EffectCurrent.contrast.store(kNeutral);
    EffectCurrent.saturation.store(kNeutral);
    EffectCurrent.sharpness.store(kNeutral);
    EffectCurrent.brightness.store(kNeutral);
    return 0;
}
