// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The module's four ways to log, so that no call site spells a prefix or a module code by hand,
// and the rule that none of them runs under the ISP lock. Message texts are the system's own and
// are passed exactly as they stand.
#pragma once

#include <cstdio>

#include "common/isp_lock.h"
#include "platform/host_services.h"

// Logging never happens under the ISP lock: the host's log services may block, and an ISP step or
// a register access must not wait for them. clang's analysis refuses a log call with the lock held.

namespace ispctl {

// Writes "[function - line]: " and the formatted message to standard output as one piece, and
// flushes it.
void print_as(const char *function, int line, const char *fmt, ...) ISPCTL_PRINTF_LIKE(3, 4)
    ISPCTL_EXCLUDES(gIspMutex);

}  // namespace ispctl

// The host's log services (platform/host_services.h), as the module sees them.
extern "C" {
int LogTrace(const char *fmt, ...) ISPCTL_EXCLUDES(::ispctl::gIspMutex);
int QV_SYSLOG(int level, int module, const char *fmt, ...) ISPCTL_EXCLUDES(::ispctl::gIspMutex);
int QV_SYSERROR(int module, const char *fmt, ...) ISPCTL_EXCLUDES(::ispctl::gIspMutex);
}  // extern "C"

// LogTrace with a format that begins "%s %d" or "[%s]-[%d]": the function name and source line
// are supplied here.
#define ISPCTL_TRACE(fmt, ...) ISPCTL_TRACE_AS(__func__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
// The same, on behalf of a named function (for internal functions that log as their operation).
#define ISPCTL_TRACE_AS(function, line, fmt, ...) \
    LogTrace(fmt, function, line __VA_OPT__(, ) __VA_ARGS__)

// Standard output: "[function - line]: " then the message, flushed at once.
#define ISPCTL_PRINT(fmt, ...) ISPCTL_PRINT_AS(__func__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
// The same, with a line end added after the message.
#define ISPCTL_PRINTLN(fmt, ...) ISPCTL_PRINT(fmt "\n" __VA_OPT__(, ) __VA_ARGS__)
// The same, on behalf of a named function (for helpers that report for their caller).
#define ISPCTL_PRINT_AS(function, line, fmt, ...) \
    ::ispctl::print_as(function, line, fmt __VA_OPT__(, ) __VA_ARGS__)

// QV_SYSERROR with module code 14 and a format that begins "func(%s ::%d),".
#define ISPCTL_SYSERROR(fmt, ...) \
    QV_SYSERROR(::ispctl::kLogModule, fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// QV_SYSLOG with level 0, module code 14 and a plain message.
#define ISPCTL_SYSLOG(message) QV_SYSLOG(0, ::ispctl::kLogModule, message)
