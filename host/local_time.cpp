// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// QV_ISP_GetSysTime: the local time in the compact seven-byte record, with up to five attempts.
#include "host/local_time.h"

#include "common/log.h"
#include "ispctl/ispctl.h"

ISPCTL_EXPORT int QV_ISP_GetSysTime(IspSysTime *time_out) {
    if (time_out == nullptr) return -1;
    for (int attempt = 0; attempt < ispctl::host::kSysTimeAttempts; ++attempt) {
        const time_t now = time(nullptr);
        if (now == static_cast<time_t>(-1)) {
            ISPCTL_PRINTLN("QV_ISP_GetSysTime time err");
            continue;
        }
        // Reentrant: the worker and host threads may ask at the same time.
        tm local{};
        if (localtime_r(&now, &local) == nullptr) {
            ISPCTL_PRINTLN("QV_ISP_GetSysTime localtime err");
            continue;
        }
        *time_out = ispctl::host::compact_local_time(local);  // all seven bytes at once
        return 0;
    }
    // The record is untouched: these are the caller's own bytes.
    ISPCTL_PRINT("QV_ISP_GetSysTime %d-%d-%d\n", time_out->u8Year, time_out->u8Month,
                 time_out->u8Day);
    return -1;
}
