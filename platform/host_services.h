/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* Services of the host application that loads the module, resolved when the host loads it.
 * Plain C, for hosts written in C or C++. The host must make every one of them safe to call from
 * any thread: the module calls them from the host's threads and from its own. */
#ifndef ISPCTL_PLATFORM_HOST_SERVICES_H
#define ISPCTL_PLATFORM_HOST_SERVICES_H

#define ISPCTL_PRINTF_LIKE(fmt_index, first_arg) \
    __attribute__((format(printf, fmt_index, first_arg)))

/* The module code the module passes to the host's system-log services. */
#define ISPCTL_LOG_MODULE 14

#ifdef __cplusplus
extern "C" {
#endif

// No call here is made under the module's ISP lock. The threads that make each are named.

// The host's configuration record (see platform/sysinfo.h), or null when it has none: host
// threads, the adaptive worker (at its start) and the watcher.
void *GetSysInfo(void);

// The log services: any thread, never while the module holds its ISP lock.
int LogTrace(const char *fmt, ...) ISPCTL_PRINTF_LIKE(1, 2);
int QV_SYSLOG(int level, int module, const char *fmt, ...) ISPCTL_PRINTF_LIKE(3, 4);
int QV_SYSERROR(int module, const char *fmt, ...) ISPCTL_PRINTF_LIKE(2, 3);

int QV_GET_IRCUT_VALUE(void);          // watcher
int QV_LOCAL_GetDayOrNight(void);      // host (WDR setter); IR-cut / smart-LED status: 0 off, 1 on
int QV_LOCAL_GetDayNightStatus(void);  // adaptive worker; 0 day, 1 night, anything else neither
int QV_GET_ChangeResolutionFlag(int *flag);  // adaptive worker
int QV_SET_ChangeResolutionFlag(int flag);   // adaptive worker
int QV_GET_LoadISPHexFileType(void);  // adaptive worker; 0 normal, 1 low light, 2 high temp, 3 both
int QV_SET_LoadISPHexFileType(int type);  // host, in Init

// The eight stored parameter sets; 0 when the set is loaded and in force. Adaptive worker: a
// loader that calls back into the module runs on that worker's thread.
int QV_ISP_LoadDayCfg(void);
int QV_ISP_LoadNightCfg(void);
int QV_ISP_LoadDayHighTMPCfg(void);
int QV_ISP_LoadNightHighTMPCfg(void);
int QV_Isp_LoadLowDayCfg(void);
int QV_Isp_LoadLowNightCfg(void);
int QV_Isp_LoadLowDayHighTMPCfg(void);
int QV_Isp_LoadLowNightHighTMPCfg(void);

#ifdef __cplusplus
}  // extern "C"

namespace ispctl {
inline constexpr int kLogModule = ISPCTL_LOG_MODULE;
}  // namespace ispctl
#endif

#endif
