// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Brightness, contrast, saturation and sharpness: each user value rescales the captured baseline
// and is written into the SDK with table mode selected; the getters report mode and value.
#include <atomic>
#include <cstdint>

#include "exposure/ae_commands.h"
#include "exposure/exposure.h"
#include "ispctl/ispctl.h"
#include "picture/effect_mapping.h"
#include "picture/effect_values.h"
#include "pipeline/run_loop.h"
#include "platform/isp_sdk.h"

namespace {

using namespace ispctl::picture;

// Reads an SDK record and reports its mode with either the last user value or the SDK's own
// manual value. Null outputs are refused before the SDK is asked.
template <class Record>
int report(int (*read)(Record *), std::uint32_t Record::*mode_word, std::uint8_t Record::*manual,
           const std::atomic<std::uint8_t> &current, unsigned *mode, unsigned *value) {
    if (mode == nullptr || value == nullptr) return -1;
    Record cfg{};
    const int rc = read(&cfg);
    if (rc != 0) return rc;
    const EffectReport r = report_effect(cfg.*mode_word, cfg.*manual, current.load());
    *mode = r.mode;
    *value = r.value;
    return 0;
}

}  // namespace

ISPCTL_EXPORT int QV_ISP_SetBrightAttr(unsigned value) {
    ISPCTL_RUN_WAIT();
    const std::uint32_t target = map_effect(value, gEffectBaselines.lumaRef, brightness_premap);
    const int rc = ispctl::exposure::send_ae_cmd(ispctl::exposure::kAeCmdLumaTarget, target);
    gEffectCurrent.brightness.store(low_byte(value));
    return rc;
}

// The three table setters read the SDK's record first: a record that could not be read is not
// written back, and the remembered user value stays as it was.
ISPCTL_EXPORT int QV_ISP_SetContrastAttr(unsigned value) {
    ISPCTL_RUN_WAIT();
    ContrastCfg cfg{};
    const int rc = API_ISP_GetContrastCfg(&cfg);
    if (rc != 0) return rc;
    cfg.u32Mode = kTableMode;
    cfg.u08Byte9 = kNeutral;
    map_effect_table(value, gEffectBaselines.contrast, cfg.u08Table, same_value);
    gEffectCurrent.contrast.store(low_byte(value));
    return API_ISP_SetContrastCfg(&cfg);
}

ISPCTL_EXPORT int QV_ISP_SetSaturationAttr(unsigned value) {
    ISPCTL_RUN_WAIT();
    SaturationCfg cfg{};
    const int rc = API_ISP_GetSaturation(&cfg);
    if (rc != 0) return rc;
    cfg.u32Mode = kTableMode;
    map_effect_table(value, gEffectBaselines.saturation, cfg.u08Table, same_value);
    gEffectCurrent.saturation.store(low_byte(value));
    return API_ISP_SetSaturation(&cfg);
}

ISPCTL_EXPORT int QV_ISP_SetSharpnessAttr(unsigned value) {
    ISPCTL_RUN_WAIT();
    ApcCfg cfg{};
    const int rc = API_ISP_GetApcCfg(&cfg);
    if (rc != 0) return rc;
    cfg.u32Mode = kTableMode;
    map_effect_table(value, gEffectBaselines.apc2, cfg.u08Table2, sharpness_premap);
    map_effect_table(value, gEffectBaselines.apc1, cfg.u08Table1, sharpness_premap);
    gEffectCurrent.sharpness.store(low_byte(value));
    return API_ISP_SetApcCfg(&cfg);
}

ISPCTL_EXPORT int QV_Isp_GetBrightness(unsigned *value) {
    if (value != nullptr) *value = gEffectCurrent.brightness.load();
    return 0;
}

ISPCTL_EXPORT int QV_Isp_GetContrast(unsigned *mode, unsigned *value) {
    return report(API_ISP_GetContrastCfg, &ContrastCfg::u32Mode, &ContrastCfg::u08Manual,
                  gEffectCurrent.contrast, mode, value);
}

ISPCTL_EXPORT int QV_Isp_GetSaturation(unsigned *mode, unsigned *value) {
    return report(API_ISP_GetSaturation, &SaturationCfg::u32Mode, &SaturationCfg::u08Manual,
                  gEffectCurrent.saturation, mode, value);
}

ISPCTL_EXPORT int QV_Isp_GetSharpeness(unsigned *mode, unsigned *value) {
    return report(API_ISP_GetApcCfg, &ApcCfg::u32Mode, &ApcCfg::u08Manual, gEffectCurrent.sharpness,
                  mode, value);
}
