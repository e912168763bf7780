// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Wide dynamic range: the setter that puts a level into the SDK's local tone mapping, with the
// automatic level driven by the sensor's temperature reading.
#include <cstdint>

#include "colour/wdr.h"
#include "common/log.h"
#include "exposure/gain_readouts.h"
#include "ispctl/ispctl.h"
#include "pipeline/run_loop.h"
#include "platform/host_services.h"
#include "platform/isp_sdk.h"
#include "sensor/registers.h"

namespace ispctl::colour {
namespace {

// What the automatic level reads: the temperature reading it decides on, and the IR-cut status
// and gain factors, which serve only its log.
struct AutomaticInputs {
    std::uint32_t reading;
    int ircut;
    double sensor_gain, isp_gain;  // 0 when a readout fails
};

AutomaticInputs read_automatic_inputs() {
    IspTMPInfo info{};
    sensor::read_register_block(info);
    AutomaticInputs in{sensor::temperature_of(info), QV_LOCAL_GetDayOrNight(), 0, 0};
    double db = 0;
    exposure::read_sensor_gain(in.sensor_gain, db);
    exposure::read_isp_gain(in.isp_gain, db);
    return in;
}

}  // namespace
}  // namespace ispctl::colour

ISPCTL_EXPORT int QV_ISP_SetWDRAttr(const WDRAttr *attr) {
    using namespace ispctl::colour;
    ISPCTL_RUN_WAIT();
    if (attr == nullptr) {
        ISPCTL_TRACE("%s %d NULL == pWDRAttr\n");
        return -1;
    }
    ISPCTL_TRACE("%s %d pWDRAttr->WideDynamicEable == %d \n", attr->WideDynamicEable);
    ISPCTL_TRACE("%s %d pWDRAttr->WideDynamicLevel == %d \n", attr->WideDynamicLevel);

    LtmCfg cfg{};
    API_ISP_GetLtmCfg(&cfg);
    const std::uint8_t level = attr->WideDynamicLevel;
    int rc = 0;
    switch (wdr_level(level)) {
    case WdrLevel::Automatic: {
        const AutomaticInputs in = read_automatic_inputs();
        ISPCTL_TRACE("%s %d IspTMPInfo.u32BLC_4C   == 0x%x \n", in.reading);
        ISPCTL_TRACE("%s %d SensorXGain * IspXGain == %ld \n",
                     gain_product_for_log(in.sensor_gain, in.isp_gain));
        ISPCTL_TRACE("%s %d IrcutStatus == %d  SMARTLED_OFF == 0 SMARTLED_ON == 1\n", in.ircut);
        apply_wdr_level(cfg, level, in.reading);
        if (ispctl::sensor::read_failed(in.reading)) {
            ISPCTL_TRACE("%s %d sensor temperature read failed: hardware LTM left as it was (%u)\n",
                         cfg.bLtmHwEn);
        } else if (auto_ltm_hw_enabled(in.reading)) {
            ISPCTL_TRACE("%s %d 1111111111111111111111111111\n");
            ISPCTL_TRACE("%s %d 1111111111111111111111111111\n");
        } else {
            ISPCTL_TRACE("%s %d 00000000000000000000000000000000\n");
        }
        rc = API_ISP_SetLtmCfg(&cfg);
        LtmCfg written{};
        API_ISP_GetLtmCfg(&written);
        ISPCTL_TRACE("%s %d ltm_cfg.bLtmEn   == %d \n", written.bLtmEn);
        ISPCTL_TRACE("%s %d ltm_cfg.bLtmHwEn == %d \n", written.bLtmHwEn);
        break;
    }
    case WdrLevel::Off:
    case WdrLevel::Curve:
        apply_wdr_level(cfg, level, 0);
        rc = API_ISP_SetLtmCfg(&cfg);
        break;
    case WdrLevel::Refused:
        ISPCTL_TRACE("[%s]-[%d] ltm mode is wrong \n");
        return 0;
    }
    if (rc != 0) {
        ISPCTL_TRACE("[%s]-[%d] API_ISP_SetLtmCfg is error \n");
        return rc;
    }
    return 0;
}
