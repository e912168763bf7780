// Wide dynamic range: the setter that puts a level into the SDK's local tone mapping, with the
// automatic level driven by the sensor's temperature reading.
#include <cstdint>

#include "colour/wdr.h"
#include "common/log.h"
#include "ispctl/ispctl.h"
#include "pipeline/run_loop.h"
#include "platform/host_services.h"
#include "platform/isp_sdk.h"

namespace {

// Reads what the automatic level decides on and logs it with the gains and IR-cut status, which
// serve only the log. Returns the temperature reading.
std::uint32_t read_automatic_inputs() {
    IspTMPInfo info{};
    QV_Read_SensorTMP_4A_4F_Func(&info);
    const int ircut = QV_LOCAL_GetDayOrNight();
    double sensor_gain = 0, isp_gain = 0, db = 0;
    QV_ISP_GetCurSensorGain(&sensor_gain, &db);
    QV_ISP_GetCurIspGain(&isp_gain, &db);
    ISPCTL_TRACE("%s %d IspTMPInfo.u32BLC_4C   == 0x%x \n", info.u32BLC_4C);
    ISPCTL_TRACE("%s %d SensorXGain * IspXGain == %ld \n",
                 ispctl::colour::gain_product_for_log(sensor_gain, isp_gain));
    ISPCTL_TRACE("%s %d IrcutStatus == %d  SMARTLED_OFF == 0 SMARTLED_ON == 1\n", ircut);
    return info.u32BLC_4C;
}

}  // namespace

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
    cfg.bLtmHwEn = 1;
    const std::uint8_t level = attr->WideDynamicLevel;
    int rc = 0;
    switch (wdr_level(level)) {
    case WdrLevel::Automatic: {
        const std::uint32_t reading = read_automatic_inputs();
        apply_wdr_level(cfg, level, reading);
        if (auto_ltm_hw_enabled(reading)) {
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
