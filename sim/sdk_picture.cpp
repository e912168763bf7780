// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulated SDK's picture calls: contrast, saturation, sharpening (APC), mirror and flip.
#include "platform/isp_sdk.h"
#include "sim/internal.h"

using sim::detail::CallScope;

namespace {

// Until a parameter file is loaded the SDK holds flat manual settings.
sim::detail::Family g_defaults([](sim::State &s) {
    // Only the manual level of each record is set here; this function leaves their other fields as
    // it finds them.
    s.contrast.u08Manual = 128;
    s.saturation.u08Manual = 128;
    s.apc.u08Manual = 128;
});

}  // namespace

// The three getter and setter pairs below differ only in the call name and the State member they
// pass on. Each pair must name the same member, or a caller would read back a different record
// from the one it set.
SIM_API int API_ISP_GetContrastCfg(ContrastCfg *cfg) {
    return sim::detail::get_record("API_ISP_GetContrastCfg", &sim::State::contrast, cfg);
}
SIM_API int API_ISP_SetContrastCfg(ContrastCfg *cfg) {
    return sim::detail::set_record("API_ISP_SetContrastCfg", &sim::State::contrast,
                                   static_cast<const ContrastCfg *>(cfg));
}
SIM_API int API_ISP_GetSaturation(SaturationCfg *cfg) {
    return sim::detail::get_record("API_ISP_GetSaturation", &sim::State::saturation, cfg);
}
SIM_API int API_ISP_SetSaturation(SaturationCfg *cfg) {
    return sim::detail::set_record("API_ISP_SetSaturation", &sim::State::saturation,
                                   static_cast<const SaturationCfg *>(cfg));
}
SIM_API int API_ISP_GetApcCfg(ApcCfg *cfg) {
    return sim::detail::get_record("API_ISP_GetApcCfg", &sim::State::apc, cfg);
}
SIM_API int API_ISP_SetApcCfg(ApcCfg *cfg) {
    return sim::detail::set_record("API_ISP_SetApcCfg", &sim::State::apc,
                                   static_cast<const ApcCfg *>(cfg));
}

// Takes two plain words instead of a record, so it spells out its own steps rather than going
// through set_record.
SIM_API int API_ISP_SetMirrorAndflip(unsigned mirror, unsigned flip) {
    CallScope call("API_ISP_SetMirrorAndflip", {mirror, flip});
    // A fault returns before the state is touched, so a failed call leaves the previous mirror and
    // flip in place.
    if (call.fault() != 0) return call.fault();
    sim::with_state([&](sim::State &s) {
        s.mirror = mirror;
        s.flip = flip;
    });
    return call.result(0);
}
