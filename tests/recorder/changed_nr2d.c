/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* A test-only behaviour change of the module, linked in with --wrap=API_ISP_SetNR2DCfg: the
   module hands the SDK a 2D noise-reduction strength one above the one it means, every other byte
   of the record as it is. The module's own code is unchanged. */
#include "platform/isp_sdk.h"

int __real_API_ISP_SetNR2DCfg(Nr2dCfg *cfg);
int __wrap_API_ISP_SetNR2DCfg(Nr2dCfg *cfg);

int __wrap_API_ISP_SetNR2DCfg(Nr2dCfg *cfg) {
    Nr2dCfg changed = *cfg;
    changed.u08Str = (uint8_t)(changed.u08Str + 1);
    return __real_API_ISP_SetNR2DCfg(&changed);
}
