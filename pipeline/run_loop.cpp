// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The ISP run loop: one ISP step every 20 ms, buffer cleaning on video-input changes,
// recovery of the pipeline after repeated failures, and the flags the rest of the module waits on.
#include "pipeline/run_loop.h"

#include <unistd.h>

#include <climits>
#include <cstdint>

#include "common/log.h"
#include "common/stop_wait.h"
#include "pipeline/lifecycle.h"
#include "pipeline/locked_calls.h"
#include "platform/isp_sdk.h"

namespace ispctl {

constinit Mutex gIspMutex;
constinit std::atomic<int> gISPisRun{0};
constinit std::atomic<int> gIspFrameOk{0};
constinit std::atomic<RunPhase> gIspRunPhase{RunPhase::kBeforeInit};

namespace {

constexpr unsigned kStepPeriodUs = 20000;
constexpr int kFailuresBeforeReset = 5;

// The video-input state word seen on the previous step; only the run loop touches it.
std::uint32_t gIspViState ISPCTL_GUARDED_BY(gIspMutex) = 0;

// Setters past their run wait and not yet returned.
constinit std::atomic<int> gIspSettersAtWork{0};

// How deep the calling thread is in setter bodies. A setter called from inside another (the
// orientation calls the white-balance control) passes at once: the outer one already counts,
// and a bring-up waiting for it must not wait for the inner one in turn.
__thread unsigned gSetterDepth __attribute__((tls_model("initial-exec"))) = 0;

constexpr unsigned kSetterPollUs = 1000;

// Whether a setter on this thread must not wait for the run loop: inside a lifecycle call that
// is not a Start after a bring-up (an Init or Start waiting for a run loop would wait for its own
// caller, or hold the lock that any Init needs), or on a module thread that Exit is stopping
// (the Exit, or an Init replacing that thread, waits for it).
bool cannot_wait(RunPhase phase) {
    if (own_lifecycle_hold() != nullptr && phase != RunPhase::kUp) return true;
    const Worker *own = own_worker();
    return own != nullptr && own->stop_requested();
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

void wait_for_setters() {
    while (gIspSettersAtWork.load() != 0) usleep(kSetterPollUs);
}

int run_wait(const char *function, int line) {
    if (gSetterDepth > 0) {
        ++gSetterDepth;
        return 0;
    }
    for (;;) {
        const RunPhase phase = gIspRunPhase.load();
        if (phase == RunPhase::kDown) {
            LogTrace("%s %d no run loop (Init failed or Exit called): not waiting\n", function,
                     line);
            return -1;
        }
        if (phase != RunPhase::kBringingUp && gISPisRun.load() != 0) {
            // Counted first, then checked again: a bring-up that begins now either sees this
            // setter at work and waits for it, or is seen here and waited for.
            gIspSettersAtWork.fetch_add(1);
            if (gIspRunPhase.load() != RunPhase::kBringingUp && gISPisRun.load() != 0) {
                gSetterDepth = 1;
                return 0;
            }
            gIspSettersAtWork.fetch_sub(1);
            continue;
        }
        if (cannot_wait(phase)) {
            LogTrace("%s %d called back inside a lifecycle call or on a stopping module thread: "
                     "not waiting for the run loop\n",
                     function, line);
            return -1;
        }
        LogTrace("%s %d gISPisRun == 0 \n", function, line);
        usleep(kStepPeriodUs);
    }
}

void run_leave() {
    if (--gSetterDepth == 0) gIspSettersAtWork.fetch_sub(1);
}

SetterPause::SetterPause() : depth_(gSetterDepth) {
    if (depth_ == 0) return;
    gSetterDepth = 0;
    gIspSettersAtWork.fetch_sub(1);
}

SetterPause::~SetterPause() {
    if (depth_ == 0) return;
    // Counted first, then checked, as in the run wait. Inside an outer lifecycle call of its own
    // the thread holds the lock, so no bring-up is in progress elsewhere.
    for (;;) {
        gIspSettersAtWork.fetch_add(1);
        if (gIspRunPhase.load() != RunPhase::kBringingUp || own_lifecycle_hold() != nullptr) break;
        gIspSettersAtWork.fetch_sub(1);
        usleep(kSetterPollUs);
    }
    gSetterDepth = depth_;
}

void forget_other_setters() { gIspSettersAtWork.store(gSetterDepth > 0 ? 1 : 0); }

}  // namespace ispctl
