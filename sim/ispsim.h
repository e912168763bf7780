/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* The simulated camera platform's C interface, for a host team that runs its own host against
 * the module on a workstation (libispsim.so, package libispctl-sim; C11 and C++).
 *
 * The simulator stands in for the SoC's ISP SDK and the sensor driver, and provides a default for
 * each of the host's 19 services (GetSysInfo, the log services, the day/night and IR-cut state,
 * the change-resolution flag, the parameter-set kind and the eight loaders). Those defaults are
 * weak definitions: a host that defines a service and exports it (-rdynamic) is the one the module
 * calls. ispsim_call_count() of a host service counts only the calls that reached the default,
 * so a non-zero count says that the host relies on it (see ispsim_host_defaults_used()).
 *
 * Every function may be called from any thread, before or while the module runs. A function
 * that takes a platform function's name returns -1 for a name the module does not import; one
 * given a value outside the range named below returns -1 and changes nothing. */
#ifndef ISPSIM_H
#define ISPSIM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ISPSIM_EXPORT __attribute__((visibility("default")))

/* The ranges the functions below accept. */
#define ISPSIM_TIME_SCALE_MIN 0.001       /* ispsim_set_time_scale: a thousand times slower */
#define ISPSIM_TIME_SCALE_MAX 1000.0      /* ... to a thousand times faster */
#define ISPSIM_STEP_TIME_MAX_US 10000000u /* ispsim_set_step_time_us: ten seconds a step */
#define ISPSIM_FAULT_CALLS_MAX 1000000000 /* ispsim_fail: from and times at most this */
#define ISPSIM_SCRIPT_VALUES_MAX 65536u   /* ispsim_script: values at most this many */

/* Restores every default: the simulated SDK's and sensor's state, faults, scripts, call counts,
 * step time, time scale and both redirections. */
ISPSIM_EXPORT void ispsim_reset(void);

/* ---- The module's files ---- */
/* Makes the module open path whenever it opens its parameter file at bring-up, whatever path it
 * was built with (a packaged module reads /opt/app/lib/jxk05_mipi_attr.hex). NULL or "": no
 * redirection. 0, or -1 for a path of 4096 bytes or more. */
ISPSIM_EXPORT int ispsim_set_param_file(const char *path);
/* Writes the simulator's sample parameter file to path, 8192 bytes, in the form the simulated SDK
 * loads. 0, or -1 with errno set when the file cannot be written. */
ISPSIM_EXPORT int ispsim_write_sample_param_file(const char *path);
/* Makes the module's parameter-set log entries append to path instead of the log it was built
 * with (/tmp/hex_version_log); the path reaches the shell quoted, as one word. NULL or "": as
 * built. 0, or -1 for a path of 1024 bytes or more. */
ISPSIM_EXPORT int ispsim_set_hex_log(const char *path);

/* ---- Faults and scripted results ---- */
/* Calls number from .. from+times-1 of platform function fn (1 = the next call) return code
 * instead of doing their work; times < 0: every call from then on; times 0: none. 0, or -1 for an
 * unknown name, a from below 1, or a from or times above ISPSIM_FAULT_CALLS_MAX. */
ISPSIM_EXPORT int ispsim_fail(const char *fn, int code, int from, int times);
/* Ends every fault. */
ISPSIM_EXPORT void ispsim_clear_faults(void);
/* The next count calls of fn take values[0..count-1] in turn, then the simulation again:
 * API_ISP_Run and API_ISP_DetectPicSize return them, API_ISP_GetVIState reports them as its
 * state word, and a parameter-set loader returns a non-zero one instead of loading; other
 * functions take no script. 0, or -1 for an unknown name, a null values with count > 0, or a
 * count above ISPSIM_SCRIPT_VALUES_MAX. */
ISPSIM_EXPORT int ispsim_script(const char *fn, const int *values, size_t count);

/* ---- Time ---- */
/* The real time one ISP step (API_ISP_Run) takes, in microseconds (0 by default). 0, or -1 for
 * more than ISPSIM_STEP_TIME_MAX_US. */
ISPSIM_EXPORT int ispsim_set_step_time_us(unsigned microseconds);
/* The module's waits (sleep, usleep, its threads' timed waits) take 1/speed of the time asked
 * for; 1 = real time. 0, or -1 for a speed outside ISPSIM_TIME_SCALE_MIN ..
 * ISPSIM_TIME_SCALE_MAX (or not a number). */
ISPSIM_EXPORT int ispsim_set_time_scale(double speed);
/* The simulator's clock in nanoseconds: the module's virtual time while the simulator runs in
 * virtual time, else real time scaled by the time scale. The recording build of the module stamps
 * its records with this clock when the simulator is loaded, so that a recording made here tells
 * the time the module lived in (on a camera, where no such function exists, it stamps the
 * monotonic clock). */
ISPSIM_EXPORT unsigned long long ispsim_clock_ns(void);

/* ---- What the module did ---- */
/* How often the module called platform function fn since the last reset (for a host service:
 * the calls the simulator's default answered). -1 for an unknown name. */
ISPSIM_EXPORT long long ispsim_call_count(const char *fn);
/* The host services whose simulator default the module has called since the last reset: their
 * names, in the order of the import list, into names[0..capacity-1]. Returns how many there are
 * (which may exceed capacity). */
ISPSIM_EXPORT size_t ispsim_host_defaults_used(const char **names, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
