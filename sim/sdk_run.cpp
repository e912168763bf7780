// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulated SDK's running calls: the ISP step, the video-input state, the circular buffer,
// the picture-size check, pause/resume/kick-start, shutdown and the VPSS and VI attributes.
#include "platform/isp_sdk.h"
#include "sim/internal.h"

using sim::detail::CallScope;

namespace {

sim::detail::Family g_defaults([](sim::State &s) {
    // A 2592 x 1944 sensor frame; the VPSS input agrees with the ISP's picture size.
    s.vi_attr.u16FrameHeight = 1944;
    s.vi_attr.u16PicSize12 = 2592;
    s.vi_attr.u16PicSize14 = 1944;
    s.vpss_vi_attr.u32Size0 = 1944;
    s.vpss_vi_attr.u32Size1 = 2592;
});

}  // namespace

// One ISP step: takes run_step_us of real time, returns a fault, else the next scripted result,
// else 0; every SDK family then updates its engines.
SIM_API int API_ISP_Run(void) {
    CallScope call("API_ISP_Run");
    const unsigned step_us = sim::with_state([](sim::State &s) {
        ++s.steps_in_progress;
        return s.run_step_us;
    });
    if (step_us != 0) sim::detail::real_sleep_us(step_us);
    int result = call.fault();
    if (result == 0) result = call.scripted().value_or(0);
    sim::with_state([&](sim::State &s) {
        --s.steps_in_progress;
        ++s.run_steps;
        if (result != 0) ++s.run_failures;
        sim::detail::run_step_hooks(s);
    });
    return call.result(result);
}

// A scripted value becomes the state word from then on.
SIM_API int API_ISP_GetVIState(ViState *state) {
    CallScope call("API_ISP_GetVIState");
    if (call.fault() != 0) return call.fault();
    if (state == nullptr) return call.result(-1);
    const std::optional<int> scripted = call.scripted();
    const unsigned word = sim::with_state([&](sim::State &s) {
        if (scripted) s.vi_state.u32State = static_cast<std::uint32_t>(*scripted);
        *state = s.vi_state;
        call.replay_out(0, state, sizeof *state);
        return state->u32State;
    });
    call.add_arg(word);
    return call.result(0);
}

SIM_API int API_ISP_CLEAN_CIRCLUAR_BUFF(void) {
    return sim::detail::plain_call("API_ISP_CLEAN_CIRCLUAR_BUFF");
}

SIM_API int API_ISP_DetectPicSize(void) {
    CallScope call("API_ISP_DetectPicSize");
    if (call.fault() != 0) return call.fault();
    if (const std::optional<int> scripted = call.scripted()) return call.result(*scripted);
    return call.result(sim::with_state([](sim::State &s) { return s.pic_size_result; }));
}

SIM_API int API_ISP_Pause(void) { return sim::detail::plain_call("API_ISP_Pause"); }
SIM_API int API_ISP_Resume(void) { return sim::detail::plain_call("API_ISP_Resume"); }
SIM_API int API_ISP_KickStart(void) { return sim::detail::plain_call("API_ISP_KickStart"); }
SIM_API int FH_VPSS_Reset(void) { return sim::detail::plain_call("FH_VPSS_Reset"); }

SIM_API int API_ISP_Exit(void) {
    CallScope call("API_ISP_Exit");
    if (call.fault() != 0) return call.fault();
    sim::with_state([](sim::State &s) { s.isp_running = false; });
    return call.result(0);
}

SIM_API int FH_VPSS_GetViAttr(VpssViAttr *attr) {
    return sim::detail::get_record("FH_VPSS_GetViAttr", &sim::State::vpss_vi_attr, attr);
}

SIM_API int FH_VPSS_SetViAttr(VpssViAttr *attr) {
    return sim::detail::set_record("FH_VPSS_SetViAttr", &sim::State::vpss_vi_attr,
                                   static_cast<const VpssViAttr *>(attr));
}

SIM_API int API_ISP_GetViAttr(IspViAttr *attr) {
    return sim::detail::get_record("API_ISP_GetViAttr", &sim::State::vi_attr, attr);
}
