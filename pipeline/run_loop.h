// The ISP run loop, the flags it publishes, the lock it shares with sensor register access,
// and the run wait every attribute setter performs first.
#pragma once

#include <atomic>

#include "common/log.h"
#include "common/mutex.h"

namespace ispctl {

// Serialises each ISP run step with every sensor register operation. The only lock of the module.
// The platform calls that need it are reachable only through pipeline/locked_calls.h.
extern Mutex gIspMutex;

// Set to 1 after the first API_ISP_Run, whatever its result; never cleared.
extern std::atomic<int> gISPisRun;
// Set to 1 after the first API_ISP_Run that returned 0; never cleared.
extern std::atomic<int> gIspFrameOk;

// The run-loop thread body; stop_flag is the address of a std::atomic<int>, 0 = keep running.
void *isp_proc(void *stop_flag);

// Blocks until the run loop has run once, logging "%s %d gISPisRun == 0 \n" with the caller's
// name and line every 20 ms. Use it through ISPCTL_RUN_WAIT() as a setter's first statement.
void run_wait(const char *function, int line) ISPCTL_EXCLUDES(gIspMutex);

// Logging never happens under the lock: the host's log services may block, and an ISP step or a
// register access must not wait for them. Every file that can hold the lock sees these.
void print_as(const char *function, int line, const char *fmt, ...) ISPCTL_EXCLUDES(gIspMutex);

}  // namespace ispctl

extern "C" {
int LogTrace(const char *fmt, ...) ISPCTL_EXCLUDES(::ispctl::gIspMutex);
int QV_SYSLOG(int level, int module, const char *fmt, ...) ISPCTL_EXCLUDES(::ispctl::gIspMutex);
int QV_SYSERROR(int module, const char *fmt, ...) ISPCTL_EXCLUDES(::ispctl::gIspMutex);
}  // extern "C"

#define ISPCTL_RUN_WAIT() ::ispctl::run_wait(__func__, __LINE__)
