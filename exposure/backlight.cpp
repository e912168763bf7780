// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Backlight compensation through the AE loop's metering mode and level, its read-back, and the
// lowering of the AE luma target below the configured luma reference.
#include "common/log.h"
#include "exposure/ae_commands.h"
#include "exposure/exposure.h"
#include "ispctl/ispctl.h"
#include "pipeline/run_loop.h"
#include "platform/isp_sdk.h"

namespace ispctl::exposure {
namespace {

// Leaves backlight metering if the AE loop is in it.
void reset_metering(const char *function, int line, const AeCfg &cfg) {
    LogTrace("%s %d ae_cfg.u08MeteringMode %d\n", function, line, cfg.u08MeteringMode);
    if (cfg.u08MeteringMode == kBacklightMetering) send_ae_cmd(kAeCmdMeteringMode, 0);
}

}  // namespace
}  // namespace ispctl::exposure

using namespace ispctl::exposure;

ISPCTL_EXPORT int QV_ISP_SetBLCAttr(const BLCAttr *attr) {
    ISPCTL_RUN_WAIT();
    if (attr == nullptr) {
        ISPCTL_TRACE("%s %d NULL == pBLCAttr\n");
        return -1;
    }
    ISPCTL_TRACE("%s %d nBacklightControl %d nBackLight %d\n", attr->nBacklightControl,
                 attr->nBackLight);
    const std::uint32_t ctrl_mode = blc_ctrl_mode(attr->nBacklightControl, attr->nBackLight);

    AeCfg cfg{};
    const int rc = API_ISP_GetAeCfg(&cfg);
    if (rc != 0) {
        // The metering mode is unknown: take it as backlight metering, so that switching off
        // really leaves it and switching on starts from a reset as well.
        ISPCTL_TRACE("%s %d API_ISP_GetAeCfg failed (%d), metering mode taken as 3\n", rc);
        cfg.u08MeteringMode = kBacklightMetering;
    }
    reset_metering(__func__, __LINE__, cfg);
    ISPCTL_TRACE("%s %d ctrlMode %d\n", static_cast<int>(ctrl_mode));

    switch (ctrl_mode) {
    case 1:
        send_ae_cmd(kAeCmdMeteringMode, kBacklightMetering);
        ISPCTL_TRACE("%s %d FHEN_BL_CTRL_LEVEL1\n");
        send_ae_cmd(kAeCmdBacklightLevel, blc_level_value(ctrl_mode));
        break;
    case 2:
        send_ae_cmd(kAeCmdMeteringMode, kBacklightMetering);
        ISPCTL_TRACE("%s %d FHEN_BL_CTRL_LEVEL2\n");
        send_ae_cmd(kAeCmdBacklightLevel, blc_level_value(ctrl_mode));
        break;
    case 3:
        send_ae_cmd(kAeCmdMeteringMode, kBacklightMetering);
        ISPCTL_TRACE("%s %d FHEN_BL_CTRL_LEVEL3\n");
        send_ae_cmd(kAeCmdBacklightLevel, blc_level_value(ctrl_mode));
        break;
    default:
        // Off: the same reset again, on the same copy of the configuration.
        reset_metering(__func__, __LINE__, cfg);
        break;
    }
    return 0;
}

ISPCTL_EXPORT int QV_ISP_GetBLCAttr(unsigned *ctrlMode) {
    if (ctrlMode == nullptr) return -1;
    AeCfg cfg{};
    const int rc = API_ISP_GetAeCfg(&cfg);
    if (rc != 0) return rc;
    *ctrlMode = blc_reported_mode(cfg.u08MeteringMode, cfg.u08MeteringLevel);
    return 0;
}

ISPCTL_EXPORT int AdjIspLumaref(void) {
    AeCfg cfg{};
    const int rc = API_ISP_GetAeCfg(&cfg);
    if (rc != 0) return rc;
    const auto target = static_cast<std::uint32_t>(lowered_luma_target(cfg.u08LumaRef));
    send_ae_cmd(kAeCmdLumaTarget, target);
    return 0;
}
