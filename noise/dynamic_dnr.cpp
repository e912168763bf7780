// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The temporal filter's strength by gain level and day/night: the tables, the setter and the
// worker body that schedules it from the total gain.
#include "noise/dynamic_dnr.h"

#include "common/log.h"
#include "ispctl/ispctl.h"
#include "platform/host_services.h"
#include "platform/isp_sdk.h"

namespace ispctl::noise {

const std::uint32_t sDnrGainLevel[kDnrLevelCount] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};

const DnrTableEntry sDnrDayTable[kDnrLevelCount] = {
    {240, 26}, {240, 26}, {240, 26}, {240, 26}, {240, 26},
    {240, 26}, {128, 32}, {128, 32}, {128, 32}, {128, 32},
};

const DnrTableEntry sDnrNightTable[kDnrLevelCount] = {
    {240, 16}, {240, 16}, {240, 32}, {240, 35}, {240, 42},
    {240, 42}, {128, 48}, {128, 48}, {128, 48}, {128, 48},
};

void *isp_SetDynamicDNRProc(void * /*arg*/) {
    do {
        // A failed read leaves the record zeroed: total gain 0, which applies level 0.
        AeInfo info{};
        if (API_ISP_GetAeInfo(&info) != 0) ISPCTL_TRACE("%s %d Get AE Info fail\n");
        ISPCTL_PRINT("AeInfo.u32TotalGain = %lu\n", static_cast<unsigned long>(info.u32TotalGain));

        const std::int32_t factor = dnr_gain_factor(info.u32TotalGain);
        ISPCTL_PRINT("[manaual][QV_ISP_SetDynamicDNRAttr]LocalLevel = %d\n", factor);
        const int level = dnr_gain_level(factor);

        const int status = static_cast<unsigned char>(QV_LOCAL_GetDayNightStatus());
        if (!dnr_level_valid(level)) {
            ISPCTL_PRINT(
                "QV_ISP_SetDynamicDNRAttr Set is Invalid , level is limit to [0, 10), "
                "Current is %d\n",
                level);
        } else {
            QV_ISP_SetDynamicDNRAttr(level, status);
        }
    } while (dynamic_dnr_next_pass());
    return nullptr;
}

}  // namespace ispctl::noise

ISPCTL_EXPORT int QV_ISP_SetDynamicDNRAttr(int level, int dayNight) {
    // The tables have ten entries; any other level would read past them.
    if (!ispctl::noise::dnr_level_valid(level)) {
        ISPCTL_TRACE("[%s]-[%d] level is limit to [0, 10), Current is %d\n", level);
        return -1;
    }
    Nr3dCfg nr3d{};
    int rc = API_ISP_GetNR3D(&nr3d);
    if (rc != 0) {
        ISPCTL_TRACE("[%s]-[%d] API_ISP_GetNR3D error\n");
        return rc;
    }
    nr3d.u8MtStr = static_cast<std::uint16_t>(ispctl::noise::dnr_mt_strength(level, dayNight));
    if (nr3d.u8MtStr > ispctl::noise::kDnrMtStrMax) {
        ISPCTL_TRACE(
            "[%s]-[%d]API_ISP_SetNR3D is error, param is Invalid, Current set : "
            "[0x7f]u8MtStr = 0x%x\n",
            static_cast<unsigned>(nr3d.u8MtStr));
        return 0;
    }
    rc = API_ISP_SetNR3D(&nr3d);
    if (rc != 0) {
        ISPCTL_TRACE("[%s]-[%d]API_ISP_SetNR3D is error\n");
        return rc;
    }
    return 0;
}
