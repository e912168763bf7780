/* Services of the host application that loads the module, resolved when the host loads it.
 * Plain C, for hosts written in C or C++. The host must make every one of them safe to call from
 * any thread: the module calls them from the host's threads and from its own. */
#ifndef ISPCTL_PLATFORM_HOST_SERVICES_H
#define ISPCTL_PLATFORM_HOST_SERVICES_H

#define ISPCTL_PRINTF_LIKE(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

/* The module code the module passes to the host's system-log services. */
#define ISPCTL_LOG_MODULE 14

#ifdef __cplusplus
extern "C" {
#endif

// The host's configuration record (see platform/sysinfo.h), or null when it has none.
void *GetSysInfo(void);

int LogTrace(const char *fmt, ...) ISPCTL_PRINTF_LIKE(1, 2);
int QV_SYSLOG(int level, int module, const char *fmt, ...) ISPCTL_PRINTF_LIKE(3, 4);
int QV_SYSERROR(int module, const char *fmt, ...) ISPCTL_PRINTF_LIKE(2, 3);

int QV_GET_IRCUT_VALUE(void);
int QV_LOCAL_GetDayOrNight(void);     // IR-cut / smart-LED status: 0 off, 1 on
int QV_LOCAL_GetDayNightStatus(void); // 0 day, 1 night, anything else neither
int QV_GET_ChangeResolutionFlag(int *flag);
int QV_SET_ChangeResolutionFlag(int flag);
int QV_GET_LoadISPHexFileType(void);  // 0 normal, 1 low light, 2 high temp, 3 both
int QV_SET_LoadISPHexFileType(int type);

// The eight stored parameter sets; 0 when the set is loaded and in force.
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
