// The simulated SDK's local tone-mapping (LTM) calls.
#include "platform/isp_sdk.h"
#include "sim/internal.h"

namespace {

sim::detail::Family g_defaults([](sim::State &s) {
    s.ltm.bLtmEn = 1;
    s.ltm.u32MappingMode = 1;
    s.ltm.bLtmHwEn = 1;
});

}  // namespace

SIM_API int API_ISP_GetLtmCfg(LtmCfg *cfg) {
    return sim::detail::get_record("API_ISP_GetLtmCfg", &sim::State::ltm, cfg);
}
SIM_API int API_ISP_SetLtmCfg(LtmCfg *cfg) {
    return sim::detail::set_record("API_ISP_SetLtmCfg", &sim::State::ltm,
                                   static_cast<const LtmCfg *>(cfg));
}
