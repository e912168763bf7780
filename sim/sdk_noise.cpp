// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulated SDK's noise-reduction calls: NR2D and NR3D.
#include "platform/isp_sdk.h"
#include "sim/internal.h"

namespace {

// Only a function that fills in defaults is passed, with no step function such as the exposure
// family's ae_step, so API_ISP_Run drives no noise engine from here.
sim::detail::Family g_defaults([](sim::State &s) {
    s.nr2d.bNR2DEn = 1;
    s.nr2d.u32StrengthMode = 1;
    s.nr2d.u08Str = 8;
    s.nr3d.bNR3DEn = 1;
    s.nr3d.u32StrengthMode = 1;
    s.nr3d.u08Str = 64;
    s.nr3d.u8MtStr = 16;
});

}  // namespace

SIM_API int API_ISP_GetNR2DCfg(Nr2dCfg *cfg) {
    return sim::detail::get_record("API_ISP_GetNR2DCfg", &sim::State::nr2d, cfg);
}
// Works on the same State member as the getter above. The cast only adds const, as the SDK's
// signature takes a mutable pointer.
SIM_API int API_ISP_SetNR2DCfg(Nr2dCfg *cfg) {
    return sim::detail::set_record("API_ISP_SetNR2DCfg", &sim::State::nr2d,
                                   static_cast<const Nr2dCfg *>(cfg));
}
SIM_API int API_ISP_GetNR3D(Nr3dCfg *cfg) {
    return sim::detail::get_record("API_ISP_GetNR3D", &sim::State::nr3d, cfg);
}
SIM_API int API_ISP_SetNR3D(Nr3dCfg *cfg) {
    return sim::detail::set_record("API_ISP_SetNR3D", &sim::State::nr3d,
                                   static_cast<const Nr3dCfg *>(cfg));
}
