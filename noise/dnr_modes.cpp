// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The noise-reduction mode setter and the temporal-strength report.
#include "noise/dnr_modes.h"
#include "common/log.h"
#include "ispctl/ispctl.h"
#include "pipeline/run_loop.h"
#include "platform/isp_sdk.h"

ISPCTL_EXPORT int QV_ISP_SetDNRAttr(const DNRAttr *attr) {
    ISPCTL_RUN_WAIT();
    if (attr == nullptr) {
        ISPCTL_TRACE("%s %d NULL == pDNRAttr\n");
        return -1;
    }
    ISPCTL_TRACE("%s %d DNRModel %d  DNR2DStrength %d  DNR3DStrength %d \n", attr->DNRModel,
                 attr->DNR2DStrength, attr->DNR3DStrength);

    // A record that could not be read is not written back: that would overwrite the SDK's
    // settings with whatever the buffer held.
    Nr2dCfg nr2d{};
    Nr3dCfg nr3d{};
    int rc = API_ISP_GetNR2DCfg(&nr2d);
    if (rc != 0) {
        ISPCTL_TRACE("%s %d API_ISP_GetNR2DCfg error\n");
        return rc;
    }
    rc = API_ISP_GetNR3D(&nr3d);
    if (rc != 0) {
        ISPCTL_TRACE("%s %d API_ISP_GetNR3D error\n");
        return rc;
    }
    ISPCTL_TRACE("%s %d nr2d_cfg.bNR2DEn =  %d  nr2d_cfg.u08Str = %d \n",
                 static_cast<int>(nr2d.bNR2DEn), nr2d.u08Str);
    ISPCTL_TRACE("%s %d nr3d_cfg.bNR3DEn =  %d  nr3d_cfg.u08Str = %d \n",
                 static_cast<int>(nr3d.bNR3DEn), nr3d.u08Str);

    ispctl::noise::apply_dnr_mode(*attr, nr2d, nr3d);

    // Both records go back, also for modes that change nothing; the first failure is the result.
    const int rc2d = API_ISP_SetNR2DCfg(&nr2d);
    if (rc2d != 0) ISPCTL_TRACE("%s %d API_ISP_SetNR2DCfg error\n");
    const int rc3d = API_ISP_SetNR3D(&nr3d);
    if (rc3d != 0) ISPCTL_TRACE("%s %d API_ISP_SetNR3D error\n");
    return rc2d != 0 ? rc2d : rc3d;
}

ISPCTL_EXPORT int QV_ISP_Get3DCtrl(unsigned char *strength) {
    if (strength == nullptr) {
        ISPCTL_TRACE("%s %d NULL == strength\n");
        return -1;
    }
    Nr3dCfg nr3d{};
    const int rc = API_ISP_GetNR3D(&nr3d);
    if (rc != 0) {
        ISPCTL_TRACE("%s %d API_ISP_GetNR3D error\n");
        return rc;
    }
    *strength = nr3d.u08Str;
    return 0;
}
