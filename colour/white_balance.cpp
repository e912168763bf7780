// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// White balance: the setter, the automatic re-enable and the gain report, all three refreshing
// the reference gains from the AWB engine while it runs automatically.
#include <cstdint>

#include "colour/white_balance.h"
#include "common/log.h"
#include "ispctl/ispctl.h"
#include "pipeline/run_loop.h"
#include "platform/isp_sdk.h"
#include "platform/sensor_driver.h"

namespace ispctl::colour {

constinit std::atomic<std::uint32_t> gAwbRefGain[3] = {0, 0, 0};

namespace {

struct AwbReading {
    WbGains gains;   // what the engine reported through command 8
    bool automatic;  // the configuration word said the engine runs automatically
};

WbGains reference_gains() {
    return {gAwbRefGain[0].load(std::memory_order_relaxed),
            gAwbRefGain[1].load(std::memory_order_relaxed),
            gAwbRefGain[2].load(std::memory_order_relaxed)};
}

// Reads the engine's current gains and takes them as the reference when the engine runs
// automatically, so manual gains always scale the engine's own gains, never earlier manual ones.
AwbReading refresh_reference() {
    std::uint32_t buffer[4] = {0, 0, 0, 0};
    API_ISP_AWBSendCmd(kAwbCmdGetGains, buffer);
    AwbCfg cfg{};
    API_ISP_GetAwbCfg(&cfg);
    const AwbReading reading{{buffer[0], buffer[1], buffer[2]}, engine_is_automatic(cfg.u32Mode)};
    if (reading.automatic) {
        gAwbRefGain[0].store(reading.gains.r, std::memory_order_relaxed);
        gAwbRefGain[1].store(reading.gains.g, std::memory_order_relaxed);
        gAwbRefGain[2].store(reading.gains.b, std::memory_order_relaxed);
    }
    return reading;
}

void set_automatic(std::uint32_t on) { API_ISP_AWBSendCmd(kAwbCmdEnable, &on); }

}  // namespace

void resume_automatic_white_balance() {
    refresh_reference();
    set_automatic(1);
}

}  // namespace ispctl::colour

using namespace ispctl::colour;

ISPCTL_EXPORT int QV_ISP_SetWBAttr(const WBAttr *attr) {
    ISPCTL_RUN_WAIT();
    if (attr == nullptr) {
        ISPCTL_TRACE("%s %d NULL == pWBAttr\n");
        return -1;
    }
    const std::uint32_t mode = attr->nWhiteBalance;
    ISPCTL_TRACE("%s %d nWhiteBalance %d\n", mode);

    refresh_reference();
    const WbGains reference = reference_gains();
    ISPCTL_TRACE("%s %d R %d G %d B %d\n", reference.r, reference.g, reference.b);
    const WbGains manual = manual_gains(reference, *attr);
    ISPCTL_TRACE("%s %d chang to R %d G %d B %d\n", manual.r, manual.g, manual.b);

    const WbAction action = wb_action(mode);
    // Both preset 0 (whether the sensor has presets at all) and the requested preset are
    // checked before the engine is touched, so a missing gain set leaves it as it was.
    void *preset = nullptr;
    if (action == WbAction::Preset) {
        const int index = wb_preset_index(mode);
        preset = GetSensorAwbGain(0);
        if (preset != nullptr && index != 0) preset = GetSensorAwbGain(index);
        if (preset == nullptr) {
            LogTrace("not supported yet\n");
            return -1;
        }
    }

    set_automatic(0);
    switch (action) {
    case WbAction::Automatic:
        set_automatic(1);
        break;
    case WbAction::Manual: {
        std::uint32_t gains[3] = {manual.r, manual.g, manual.b};
        API_ISP_AWBSendCmd(kAwbCmdSetGains, gains);
        break;
    }
    case WbAction::Preset:
        API_ISP_AWBSendCmd(kAwbCmdSetGains, preset);
        break;
    case WbAction::EngineOff:
        break;  // the engine stays off with the gains it had
    }
    return 0;
}

ISPCTL_EXPORT int QV_ISP_SetAutoWBctrl(void) {
    ISPCTL_RUN_WAIT();
    resume_automatic_white_balance();
    return 0;
}

ISPCTL_EXPORT int QV_ISP_GetWBAttr(WBReport *report) {
    if (report == nullptr) return -1;
    const AwbReading reading = refresh_reference();
    report->R = reading.gains.r;
    report->G = reading.gains.g;
    report->B = reading.gains.b;
    if (reading.automatic) report->nWhiteBalance = 0;
    return 0;
}
