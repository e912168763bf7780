// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Video orientation (QV_SetVideoInversion): applies the host's mirror/flip code to the ISP, after
// the white-balance control when the host's white-balance mode byte is 1. Its first three calls
// do nothing but wait for the run loop.
#include <climits>

#include "colour/white_balance.h"
#include "common/log.h"
#include "ispctl/ispctl.h"
#include "pipeline/run_loop.h"
#include "platform/host_services.h"
#include "platform/isp_sdk.h"
#include "platform/sysinfo.h"

namespace {

// Calls since the module was loaded; the host calls this operation from one thread.
int gInversionCallCount = 0;

struct MirrorFlip {
    unsigned mirror, flip;
};
// Orientation codes 0..3.
constexpr MirrorFlip kOrientations[] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};

}  // namespace

ISPCTL_EXPORT int QV_SetVideoInversion(void) {
    ISPCTL_RUN_WAIT();
    const int call = gInversionCallCount;
    if (call < INT_MAX) gInversionCallCount = call + 1;
    if (call <= 2) return 0;
    const void *sys_info = GetSysInfo();
    if (sys_info == nullptr) {
        ISPCTL_TRACE("%s %d NULL == pSysInfo\n");
        return -1;
    }
    if (ispctl::sysinfo::u8(sys_info, ispctl::sysinfo::kWhiteBalanceMode) == 1)
        ispctl::colour::resume_automatic_white_balance();  // the run wait is done above
    const unsigned mirror = ispctl::sysinfo::u8(sys_info, ispctl::sysinfo::kMirror);
    ISPCTL_TRACE("%s %d pSysInfo->lan_config.mirror %d\n", mirror);
    if (mirror < sizeof kOrientations / sizeof kOrientations[0])
        API_ISP_SetMirrorAndflip(kOrientations[mirror].mirror, kOrientations[mirror].flip);
    return 0;
}
