// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The defog and flicker entry points: they wait for the run loop, check and log, and change
// nothing in the ISP, the sensor or the module.
#include "common/log.h"
#include "ispctl/ispctl.h"
#include "pipeline/run_loop.h"
#include "platform/host_services.h"
#include "platform/sysinfo.h"

ISPCTL_EXPORT int QV_ISP_SetDefogAttr(const DefogAttr *attr) {
    ISPCTL_RUN_WAIT();
    if (attr == nullptr) {
        ISPCTL_TRACE("%s %d NULL == pDefogAttr\n");
        return -1;
    }
    ISPCTL_TRACE(
        "%s %d  pDefogAttr->DefogMode = %d  pDefogAttr->DefogEnable %d  pDefogAttr->DefogStrength %d\n",
        attr->DefogMode, attr->DefogEnable, attr->DefogStrength);
    return 0;
}

ISPCTL_EXPORT int QV_ISP_SetFlickerAttr(void) {
    ISPCTL_RUN_WAIT();
    // Nothing to look at before the ISP has completed a frame.
    if (ispctl::gIspFrameOk.load() == 0) return 0;
    const void *sys_info = GetSysInfo();
    if (sys_info == nullptr) {
        ISPCTL_TRACE("%s %d NULL == pSysInfo\n");
        return -1;
    }
    ISPCTL_TRACE("%s %d pSysInfo->lan_config.imagesource %d\n",
                 ispctl::sysinfo::u8(sys_info, ispctl::sysinfo::kImageSource));
    return 0;
}
