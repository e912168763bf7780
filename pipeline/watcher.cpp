// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The settings watcher QV_ISP_Proc, started by QV_ISP_Start: every 2 s it samples the exposure
// gain, the IR-cut state and a watched configuration byte, and calls QV_ISP_SetVarParam when any
// of them has changed.
#include "pipeline/watcher.h"

#include "common/cancel.h"
#include "common/isp_lock.h"
#include "common/log.h"
#include "common/stop_wait.h"
#include "common/worker.h"
#include "ispctl/ispctl.h"
#include "pipeline/lifecycle.h"
#include "platform/host_services.h"
#include "platform/isp_sdk.h"
#include "platform/sysinfo.h"

namespace ispctl {

constinit std::atomic<int> gIspWatchRun{1};

namespace {

constexpr unsigned kFirstDelayUs = 10u * 1000000u;
constexpr unsigned kPeriodUs = 2u * 1000000u;

// What the previous sample saw; only the watcher touches these.
std::int32_t gLastGainLevel = -1;
std::int32_t gLastIrcutValue = -1;
std::uint8_t gLastWatchByte = 255;

// The watcher ends itself. A Start from now on joins it instead of refusing: it is marked as
// finishing before its loop flag falls, so that no Start sees the flag down and the watcher
// still counted as running.
void end_watch() {
    Worker &watcher = gIspLifecycle.watcher();
    if (watcher.on_this_thread()) watcher.finishing();
    gIspWatchRun.store(0);
}

}  // namespace

}  // namespace ispctl

using ispctl::gIspWatchRun;

namespace {

// One watcher at a time: its state is module-wide. One that has ended itself (its loop flag
// cleared by itself, whether or not its thread has returned yet) is joined before a new one
// starts; the join is short, since that watcher waits for nothing more.
int start_watcher() ISPCTL_REQUIRES(ispctl::gIspLifecycle.mutex()) {
    static constexpr char kFunction[] = "QV_ISP_Start";
    using namespace ispctl;
    Worker &watcher = gIspLifecycle.watcher();
    if (watcher.running()) {
        if (!watcher.finished()) {
            LogTrace("%s %d QV_ISP_Proc is already running\n", kFunction, __LINE__);
            return -1;
        }
        watcher.stop_and_join(gIspLifecycle.mutex());
    }
    if (watcher.start(gIspLifecycle.mutex(), QV_ISP_Proc, nullptr) != 0) {
        QV_SYSERROR(kLogModule, "func(%s ::%d),create thread QV_ISP_Proc is Failure\n", kFunction,
                    __LINE__);
        return -1;
    }
    return 0;
}

}  // namespace

ISPCTL_EXPORT void *QV_ISP_Proc(void *) {
    using namespace ispctl;
    const std::atomic<int> &stop = gIspLifecycle.watcher().stop_flag();
    if (!wait_unless_stopped(kFirstDelayUs, stop)) return nullptr;
    gIspWatchRun.store(1);
    while (gIspWatchRun.load() == 1 && stop.load() == 0) {
        const void *sys_info = GetSysInfo();
        if (sys_info == nullptr) {
            LogTrace("GetSysInfo failed is NULL\n");
            end_watch();
            break;
        }
        AeInfo info{};
        const int rc = API_ISP_GetAeInfo(&info);
        if (rc != 0) {
            // This cycle still runs; the loop ends after it.
            LogTrace("API_ISP_GetAeInfo failed  s32Ret = %d \n", rc);
            end_watch();
        }
        const std::int32_t gain_level = watcher_gain_level(info.u32TotalGain);
        const std::int32_t ircut = QV_GET_IRCUT_VALUE();
        const std::uint8_t watched = sysinfo::u8(sys_info, sysinfo::kWatchedByte);
        const bool changed =
            gain_level != gLastGainLevel || ircut != gLastIrcutValue || watched != gLastWatchByte;
        gLastWatchByte = watched;
        if (changed && QV_ISP_SetVarParam() != 0) {
            ISPCTL_SYSERROR("func(%s ::%d),QV_ISP_SetVarParam Failure\n");
            end_watch();
            break;
        }
        gLastGainLevel = gain_level;
        gLastIrcutValue = ircut;
        if (!wait_unless_stopped(kPeriodUs, stop)) break;
    }
    watcher_loop_left();
    // The thread is joined by QV_ISP_Exit or by the next QV_ISP_Start, not detached, so that
    // Exit can wait for it.
    return nullptr;
}

ISPCTL_EXPORT int QV_ISP_Start(void) ISPCTL_EXCLUDES(ispctl::gIspLifecycle.mutex()) {
    using namespace ispctl;
    const CancelHold cancel_hold;  // first: acted on once Start has returned
    if (refuse_inside_isp_step(__func__, __LINE__) || gIspLifecycle.refuses(__func__, __LINE__))
        return -1;
    // Under the lifecycle lock: a Start beside another one, an Init or an Exit waits for it. A
    // Start called back from inside a setter does not count as that setter meanwhile.
    const Gate::Pause pause(gIspLifecycle.setters());
    if (!gIspLifecycle.lock(__func__)) return -1;
    const int rc = start_watcher();
    // An Exit asked for from a host callback meanwhile is carried out as the lock is let go, and
    // stops the watcher just started as well.
    return gIspLifecycle.unlock() ? -1 : rc;
}
