// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The ISP run loop: one ISP step every 20 ms, buffer cleaning on video-input changes,
// recovery of the pipeline after repeated failures, and the flags the rest of the module waits on.
#include "pipeline/run_loop.h"

#include <climits>
#include <cstdint>

#include "common/log.h"
#include "common/stop_wait.h"
#include "pipeline/lifecycle.h"
#include "pipeline/locked_calls.h"
#include "platform/isp_sdk.h"

namespace ispctl {

constinit std::atomic<int> gISPisRun{0};
constinit std::atomic<int> gIspFrameOk{0};

namespace {

constexpr unsigned kStepPeriodUs = 20000;
constexpr int kFailuresBeforeReset = 5;

// The video-input state word seen on the previous step; only the run loop touches it.
std::uint32_t gIspViState ISPCTL_GUARDED_BY(gIspMutex) = 0;

// Whether a setter on this thread must not wait for the run loop: inside a lifecycle call that
// is not a Start after a bring-up (an Init or Start waiting for a run loop would wait for its own
// caller, or hold the lock that any Init needs), or on a module thread that Exit is stopping
// (the Exit, or an Init replacing that thread, waits for it).
bool cannot_wait(RunPhase phase) {
    if (gIspLifecycle.own_call() != nullptr && phase != RunPhase::kUp) return true;
    const Worker *own = gIspLifecycle.own_worker();
    return own != nullptr && own->stop_requested();
}

// The run wait itself; 0 once the setter is through the gate.
int run_wait(const char *function, int line, Gate::Pass &pass, const CancelHold &hold) {
    if (refuse_inside_isp_step(function, line)) return -1;
    // A setter called from inside another (the orientation calls the white-balance control)
    // passes at once: the outer one already counts, and a bring-up waiting for it must not wait
    // for the inner one in turn.
    if (gIspLifecycle.setters().inside() && pass.enter()) return 0;
    for (;;) {
        const RunPhase phase = gIspLifecycle.phase();
        if (phase == RunPhase::kDown) {
            LogTrace("%s %d no run loop (Init failed or Exit called): not waiting\n", function,
                     line);
            return -1;
        }
        // The gate is shut while a bring-up is in progress: such a setter waits on.
        if (gISPisRun.load() != 0 && pass.enter()) return 0;
        if (cannot_wait(phase)) {
            LogTrace(
                "%s %d called back inside a lifecycle call or on a stopping module thread: "
                "not waiting for the run loop\n",
                function, line);
            return -1;
        }
        LogTrace("%s %d gISPisRun == 0 \n", function, line);
        hold.sleep_as_caller(kStepPeriodUs);
    }
}

// Restarts the video path and makes the VPSS input size agree with the ISP's picture size.
void reset_pipeline() {
    FH_VPSS_Reset();
    API_ISP_Pause();
    API_ISP_Resume();
    VpssViAttr vpss{};
    FH_VPSS_GetViAttr(&vpss);
    IspViAttr vi{};
    API_ISP_GetViAttr(&vi);
    if (vpss.u32Size0 != vi.u16PicSize14 || vpss.u32Size1 != vi.u16PicSize12) {
        vpss.u32Size0 = vi.u16PicSize14;
        vpss.u32Size1 = vi.u16PicSize12;
        FH_VPSS_SetViAttr(&vpss);
    }
    API_ISP_KickStart();
}

}  // namespace

void *isp_proc(void *stop_flag) {
    const auto &stop = *static_cast<const std::atomic<int> *>(stop_flag);
    // Failed steps since the last reset; successful steps do not clear it.
    int failures = 0;
    while (stop.load() == 0) {
        int result;
        {
            MutexLock lock(gIspMutex);
            result = isp_run_locked();
            ViState state{};
            isp_get_vi_state_locked(&state);
            if (state.u32State != gIspViState) {
                if (state.u32State != 0) API_ISP_CLEAN_CIRCLUAR_BUFF();
                gIspViState = state.u32State;
            }
        }
        // Each flag is stored once per run loop: only this thread raises them, and Exit clears
        // them after it has ended, so its own relaxed load tells whether one is still down.
        if (gISPisRun.load(std::memory_order_relaxed) == 0) gISPisRun.store(1);
        if (result != 0) {
            if (failures < INT_MAX) ++failures;
            const int pic_size = API_ISP_DetectPicSize();
            if (pic_size != 0 && failures > kFailuresBeforeReset) {
                reset_pipeline();
                ISPCTL_TRACE("%s %d isp reset\n");
                failures = 0;
            }
        } else if (gIspFrameOk.load(std::memory_order_relaxed) == 0) {
            gIspFrameOk.store(1);
        }
        wait_unless_stopped(kStepPeriodUs, stop);
    }
    API_ISP_Exit();
    return nullptr;
}

void clear_run_flags() {
    gISPisRun.store(0);
    gIspFrameOk.store(0);
}

RunWait::RunWait(const char *function, int line)
    : pass_(gIspLifecycle.setters()),
      entered_(run_wait(function, line, pass_, cancel_hold_) == 0) {}

}  // namespace ispctl
