// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The recording build's record of the module's wake-ups: each time a module thread wakes the
// waits on a stop flag (Exit stopping a thread), a wake-up record, so that a replay can raise
// each flag when the recording has it raised. The module reaches syscall() through the linker's
// --wrap; every other system call passes straight through, the setters' gate's wakes among them
// (the futex's bitset form).
#include <linux/futex.h>
#include <stdarg.h>
#include <sys/syscall.h>

#include "recording/recorder/recorder.h"

extern "C" long __real_syscall(long number, ...);

// Six argument words passed on, as many as any system call takes: each reaches the callee where
// it looks for it on both ABIs built here.
extern "C" long __wrap_syscall(long number, ...) {
    va_list list;
    va_start(list, number);
    long a[6];
    for (long &word : a) word = va_arg(list, long);
    va_end(list);
    if (number != SYS_futex || (static_cast<int>(a[1]) & FUTEX_CMD_MASK) != FUTEX_WAKE ||
        !ispctl::recording::enabled())
        return __real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    ispctl::recording::Call call(ispctl::recording::kKindWake, 0);
    const long woken = __real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    call.finish(static_cast<int64_t>(woken));
    return woken;
}
