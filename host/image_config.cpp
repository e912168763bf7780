// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The picture configuration record: QV_ISP_GetConfig builds it from SysInfo, get_config keeps the
// module's snapshot of it.
#include "host/image_config.h"

#include <cstring>

#include "common/log.h"
#include "ispctl/ispctl.h"
#include "platform/host_services.h"
#include "platform/sysinfo.h"

namespace ispctl::host {

// Turns the host's SysInfo bytes into a picture record and keeps one such record for the module.
// get_config has QV_ISP_GetConfig fill a local record through image_config_from_sysinfo, then
// copies it over this global. image_config_snapshot reads only the global, so a change in SysInfo
// shows there only after another get_config.
constinit ImageConfig gImageConfig{};

ImageConfig image_config_from_sysinfo(const void *sys_info) {
    using namespace sysinfo;
    ImageConfig cfg;
    // Clears the reserved bytes too, which no assignment below touches.
    std::memset(&cfg, 0, sizeof cfg);

    cfg.stExposureAttr.ExposureMode = u8(sys_info, kExposureMode);
    cfg.stExposureAttr.gain = u8(sys_info, kExposureGain);
    cfg.stExposureAttr.ElectronicShutter = u8(sys_info, kElectronicShutter);

    // The record carries only white-balance modes 0 (automatic) and 1 (manual).
    cfg.stWBAttr.nWhiteBalance = u8(sys_info, kWhiteBalanceMode) != 0 ? 1u : 0u;
    cfg.stWBAttr.R = u8(sys_info, kWhiteBalanceR);
    cfg.stWBAttr.G = u8(sys_info, kWhiteBalanceG);
    cfg.stWBAttr.B = u8(sys_info, kWhiteBalanceB);

    cfg.stBLCAttr.nBacklightControl = u8(sys_info, kBacklightControl);
    cfg.stBLCAttr.nBackLight = u8(sys_info, kBacklightLevel);
    cfg.stWDRAttr.WideDynamicEable = u8(sys_info, kWdrEnable);
    cfg.stWDRAttr.WideDynamicLevel = u8(sys_info, kWdrLevel);
    cfg.imagesource = u8(sys_info, kImageSource);
    // Three consecutive SysInfo bytes: i runs 0..2, so offsets 1327, 1328 and 1329 fill elements
    // 0, 1 and 2.
    for (unsigned i = 0; i < sizeof cfg.u8ConfigByte; ++i)
        cfg.u8ConfigByte[i] = u8(sys_info, kConfigByte0 + i);
    cfg.stDNRAttr.DNRModel = u8(sys_info, kDnrMode);
    cfg.stDNRAttr.DNR2DStrength = u8(sys_info, kDnr2DStrength);
    cfg.stDNRAttr.DNR3DStrength = u8(sys_info, kDnr3DStrength);

    // Single bytes widened to 32-bit fields, so these four values stay within 0..255.
    cfg.nSharpness = u8(sys_info, kSharpness);
    cfg.nBrightness = u8(sys_info, kBrightness);
    cfg.nContrast = u8(sys_info, kContrast);
    cfg.nSaturation = u8(sys_info, kSaturation);
    return cfg;
}

ImageConfig image_config_snapshot() {
    ImageConfig copy;
    std::memcpy(&copy, &gImageConfig, sizeof copy);
    // A later get_config does not alter a copy already returned.
    return copy;
}

}  // namespace ispctl::host

ISPCTL_EXPORT ImageConfig *QV_ISP_GetConfig(ImageConfig *cfg) {
    // No record to fill: nothing is read and nothing written.
    if (cfg == nullptr) return nullptr;
    ImageConfig local;
    std::memset(&local, 0, sizeof local);
    const void *sys_info = GetSysInfo();
    if (sys_info == nullptr) {
        // local stays all zero here, and the caller's record is still overwritten with it.
        ISPCTL_SYSLOG("GetSysInfo failed\n");
    } else {
        local = ispctl::host::image_config_from_sysinfo(sys_info);
    }
    std::memcpy(cfg, &local, sizeof local);
    return cfg;
}

ISPCTL_EXPORT int get_config(void) {
    ImageConfig local;
    // The argument is never null, so local is filled on every path before it is copied.
    QV_ISP_GetConfig(&local);
    std::memcpy(&ispctl::host::gImageConfig, &local, sizeof local);
    // Also 0 when SysInfo was unavailable; the snapshot is then all zero.
    return 0;
}
