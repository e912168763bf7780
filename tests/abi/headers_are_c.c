/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* The exported headers, the platform headers and the simulator's C interface are plain C11, with
 * their layout checks, for hosts written in C (install.tree compiles each installed header alone
 * as well). */
#include "ispctl/ispctl.h"
#include "ispctl/ispsim.h"
#include "ispctl/platform/host_services.h"
#include "ispctl/platform/isp_sdk.h"
#include "ispctl/platform/sensor_driver.h"
#include "ispctl/platform/sysinfo.h"

static int (*const lifecycle[])(void) = {QV_ISP_Init, QV_ISP_Exit, QV_SyncImageParam};
static void *(*const services[])(void) = {GetSysInfo};
static long long (*const sim_counts)(const char *) = ispsim_call_count;

int ispctl_header_check(void) {
    ImageConfig config = {0};
    IspDev dev = {0};
    IspctlSysInfoFields fields = {0};
    AeCfg ae = {0};
    return (int)(sizeof config + sizeof dev + sizeof lifecycle + sizeof services + sizeof fields +
                 sizeof ae + sizeof sim_counts) +
           g_isp_format + ISPCTL_LOG_MODULE;
}
