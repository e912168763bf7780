// The simulated SDK's white-balance calls: the AWB configuration and AWB commands.
#include <cstring>

#include "platform/isp_sdk.h"
#include "sim/internal.h"

using sim::detail::CallScope;

namespace {

sim::detail::Family g_defaults([](sim::State &s) { s.awb_cfg.u32Mode = 1; });

}  // namespace

SIM_API int API_ISP_GetAwbCfg(AwbCfg *cfg) {
    return sim::detail::get_record("API_ISP_GetAwbCfg", &sim::State::awb_cfg, cfg);
}

SIM_API int API_ISP_AWBSendCmd(unsigned cmd, void *data) {
    long long word = -1;
    if (data != nullptr) {
        std::uint32_t first;
        std::memcpy(&first, data, sizeof first);
        word = first;
    }
    CallScope call("API_ISP_AWBSendCmd", {cmd, word});
    return call.fault() != 0 ? call.fault() : call.result(0);
}
