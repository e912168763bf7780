// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulated SDK's local tone-mapping (LTM) calls: one generous LTM record, with a curve of
// the sensor's own and a recognisable pattern in the bytes the module does not name, so a test
// can see what the module changed and what it passed back as read.
#include "platform/isp_sdk.h"
#include "sim/internal.h"

namespace {

sim::detail::Family g_defaults([](sim::State &s) {
    s.ltm.bLtmEn = 1;
    s.ltm.u32MappingMode = 1;
    s.ltm.bLtmHwEn = 1;
    for (unsigned i = 0; i < 256; ++i)
        s.ltm.u16Mapping[i] = static_cast<std::uint16_t>(0x1000 | (1024 + 4 * i));
    for (unsigned i = 0; i < sizeof s.ltm.reserved520; ++i)
        s.ltm.reserved520[i] = static_cast<std::uint8_t>(0xA0 + i);
    for (unsigned i = 0; i < sizeof s.ltm.reserved536; ++i)
        s.ltm.reserved536[i] = static_cast<std::uint8_t>(i * 7 + 3);
});

}  // namespace

SIM_API int API_ISP_GetLtmCfg(LtmCfg *cfg) {
    return sim::detail::get_record("API_ISP_GetLtmCfg", &sim::State::ltm, cfg);
}
SIM_API int API_ISP_SetLtmCfg(LtmCfg *cfg) {
    return sim::detail::set_record("API_ISP_SetLtmCfg", &sim::State::ltm,
                                   static_cast<const LtmCfg *>(cfg));
}
