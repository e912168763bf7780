/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* The host services a camera application provides to the module: its configuration record
 * SysInfo, its logs, the IR-cut and day/night state, the change-resolution flag, the kind of
 * parameter set in force and the eight parameter-set loaders.
 *
 * The module calls these by name from the host's threads and from its own threads, so each is
 * safe to call from any thread: the state lives in atomics and every log line is one stdio call.
 * The executable must export them (-rdynamic, CMake ENABLE_EXPORTS) for the module to see them. */
#include "host_services.h"

#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

#include <ispctl/platform/host_services.h>

/* The record: larger than the part the module reads, as on a camera. */
static union {
    unsigned char bytes[4096];
    IspctlSysInfoFields fields;
} g_sysinfo;

static atomic_uint g_sysinfo_calls;
static atomic_int g_day_night = 0; /* 0 day, 1 night */
static atomic_int g_resolution_changed = 0;
static atomic_int g_set_kind = 0;
static atomic_uint g_loads;

IspctlSysInfoFields *host_sysinfo(void) { return &g_sysinfo.fields; }
unsigned host_sysinfo_calls(void) { return atomic_load(&g_sysinfo_calls); }
unsigned host_loads(void) { return atomic_load(&g_loads); }

void *GetSysInfo(void) {
    atomic_fetch_add(&g_sysinfo_calls, 1);
    return g_sysinfo.bytes;
}

/* One line per call, whole: the module's threads log concurrently. */
static void log_line(const char *tag, const char *fmt, va_list args) {
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == '\n') text[--length] = '\0';
    printf("[host %s] %s\n", tag, text);
}

int LogTrace(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    log_line("trace", fmt, args);
    va_end(args);
    return 0;
}

int QV_SYSLOG(int level, int module, const char *fmt, ...) {
    (void)level;
    (void)module;
    va_list args;
    va_start(args, fmt);
    log_line("syslog", fmt, args);
    va_end(args);
    return 0;
}

int QV_SYSERROR(int module, const char *fmt, ...) {
    (void)module;
    va_list args;
    va_start(args, fmt);
    log_line("syserror", fmt, args);
    va_end(args);
    return 0;
}

int QV_GET_IRCUT_VALUE(void) { return atomic_load(&g_day_night); }
int QV_LOCAL_GetDayOrNight(void) { return atomic_load(&g_day_night); }
int QV_LOCAL_GetDayNightStatus(void) { return atomic_load(&g_day_night); }

int QV_GET_ChangeResolutionFlag(int *flag) {
    if (flag == NULL) return -1;
    *flag = atomic_load(&g_resolution_changed);
    return 0;
}

int QV_SET_ChangeResolutionFlag(int flag) {
    atomic_store(&g_resolution_changed, flag);
    return 0;
}

int QV_GET_LoadISPHexFileType(void) { return atomic_load(&g_set_kind); }

int QV_SET_LoadISPHexFileType(int type) {
    atomic_store(&g_set_kind, type);
    return 0;
}

/* A loader puts its stored set in force and records its kind: 0 normal, 1 low light, 2 high
 * temperature, 3 both. This host has no stored sets to load; it only records the switch. */
static int load(const char *name, int kind) {
    atomic_fetch_add(&g_loads, 1);
    atomic_store(&g_set_kind, kind);
    printf("[host] %s: set of kind %d in force\n", name, kind);
    return 0;
}

int QV_ISP_LoadDayCfg(void) { return load("QV_ISP_LoadDayCfg", 0); }
int QV_ISP_LoadNightCfg(void) { return load("QV_ISP_LoadNightCfg", 0); }
int QV_ISP_LoadDayHighTMPCfg(void) { return load("QV_ISP_LoadDayHighTMPCfg", 2); }
int QV_ISP_LoadNightHighTMPCfg(void) { return load("QV_ISP_LoadNightHighTMPCfg", 2); }
int QV_Isp_LoadLowDayCfg(void) { return load("QV_Isp_LoadLowDayCfg", 1); }
int QV_Isp_LoadLowNightCfg(void) { return load("QV_Isp_LoadLowNightCfg", 1); }
int QV_Isp_LoadLowDayHighTMPCfg(void) { return load("QV_Isp_LoadLowDayHighTMPCfg", 3); }
int QV_Isp_LoadLowNightHighTMPCfg(void) { return load("QV_Isp_LoadLowNightHighTMPCfg", 3); }
