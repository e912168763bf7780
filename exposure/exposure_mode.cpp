// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Automatic and manual exposure: the AE commands of each mode, the manual gain split and shutter
// time pushed to the SDK and the sensor, and the last applied request for the getter.
#include <atomic>
#include <cstring>

#include "common/log.h"
#include "exposure/ae_commands.h"
#include "exposure/exposure.h"
#include "ispctl/ispctl.h"
#include "pipeline/capture_state.h"
#include "pipeline/run_loop.h"
#include "platform/isp_sdk.h"
#include "platform/sensor_driver.h"

namespace ispctl::exposure {
namespace {

// The last applied request. Written by the setter on the host's thread and read by the getter
// from any host thread; each word is atomic, the record as a whole is not locked.
struct StoredExposureState {
    std::atomic<std::uint32_t> autoExposure{kInitialExposureState.autoExposure};
    std::atomic<std::uint32_t> gain{kInitialExposureState.gain};
    std::atomic<std::uint32_t> ElectronicShutter{kInitialExposureState.ElectronicShutter};
};
constinit StoredExposureState gExposureState;

void store_state(const ExposureState &state) {
    gExposureState.autoExposure.store(state.autoExposure, std::memory_order_relaxed);
    gExposureState.gain.store(state.gain, std::memory_order_relaxed);
    gExposureState.ElectronicShutter.store(state.ElectronicShutter, std::memory_order_relaxed);
}

ExposureState load_state() {
    return {gExposureState.autoExposure.load(std::memory_order_relaxed),
            gExposureState.gain.load(std::memory_order_relaxed),
            gExposureState.ElectronicShutter.load(std::memory_order_relaxed)};
}

// Hands integration time and gains back to the SDK's AE loop.
void enable_automatic_exposure() {
    send_ae_cmd(kAeCmdAutoIntt, 1);
    send_ae_cmd(kAeCmdAutoGain, 1);
    API_ISP_AEAlgEn(1);
}

// A manual request that cannot be applied leaves the camera in automatic exposure rather than
// with the AE loop off and no exposure of its own.
int fall_back_to_automatic(const char *function, int line, const char *what, int rc) {
    enable_automatic_exposure();
    LogTrace("%s %d %s failed (%d), manual exposure not applied: automatic exposure on\n", function,
             line, what, rc);
    return rc;
}

}  // namespace

int send_ae_cmd(unsigned cmd, std::uint32_t value) {
    std::uint32_t word = value;
    return API_ISP_AESendCmd(cmd, &word);
}

}  // namespace ispctl::exposure

using namespace ispctl::exposure;

ISPCTL_EXPORT int QV_ISP_SetExposureAttr(const ExposureAttr *attr) {
    ISPCTL_RUN_WAIT();
    if (attr == nullptr) {
        ISPCTL_TRACE("%s %d NULL == pExposureAttr\n");
        return -1;
    }
    ISPCTL_TRACE("%s %d pExposureAttr->gain  == %d\n", static_cast<int>(attr->gain));
    ISPCTL_TRACE("%s %d pExposureAttr->ElectronicShutter %d\n",
                 static_cast<int>(attr->ElectronicShutter));
    const ExposureState request = state_for_request(*attr);

    if (request.autoExposure == 1) {
        enable_automatic_exposure();
        store_state(request);
        return 0;
    }

    API_ISP_AEAlgEn(0);
    AeCfg cfg{};
    int rc = API_ISP_GetAeCfg(&cfg);
    if (rc != 0) return fall_back_to_automatic(__func__, __LINE__, "API_ISP_GetAeCfg", rc);
    send_ae_cmd(kAeCmdAutoIntt, 0);
    send_ae_cmd(kAeCmdAutoGain, 0);
    const GainSplit split = split_gain(request.gain, cfg.u16IspGainMax, cfg.u16SensorGainMax);

    IspViAttr vi{};
    rc = API_ISP_GetViAttr(&vi);
    if (rc != 0) return fall_back_to_automatic(__func__, __LINE__, "API_ISP_GetViAttr", rc);
    const std::optional<std::uint16_t> intt_max = intt_max_for_frame(vi.u16FrameHeight);
    if (!intt_max) return fall_back_to_automatic(__func__, __LINE__, "frame height check", -1);

    API_ISP_SetSensorFrameRate(1);
    std::uint32_t intt;
    bool set_sensor_intt = true;
    if (shutter_code_valid(request.ElectronicShutter)) {
        intt = shutter_intt(request.ElectronicShutter, *intt_max, ispctl::sensor_frame_rate());
    } else {
        // No time of its own: keep the integration time in use, within one frame.
        ISPCTL_PRINTLN("ShutterSpeedIll...");
        AeInfo current{};
        rc = API_ISP_GetAeInfo(&current);
        if (rc != 0) return fall_back_to_automatic(__func__, __LINE__, "API_ISP_GetAeInfo", rc);
        intt = kept_intt(current.u32Intt, *intt_max);
        set_sensor_intt = intt != current.u32Intt;
    }

    AeInfo info = manual_ae_info(split, intt);
    API_ISP_SetAeInfo(&info);
    ISPCTL_PRINT("ae_cfg.u16InttMax = %d   ae_info.u32Intt = %d ...\n", static_cast<int>(*intt_max),
                 static_cast<int>(intt));
    if (set_sensor_intt) SetSensorInttExt(intt);
    store_state(request);
    return 0;
}

ISPCTL_EXPORT int QV_ISP_GetExposureAttr(void *out) {
    if (out != nullptr) {
        const ExposureState state = load_state();
        std::memcpy(out, &state, sizeof state);
    }
    return 0;
}
