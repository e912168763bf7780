// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The host's operations table (CreateIspDev), the set operations that hand the configuration
// snapshot to the attribute setters, and the configuration sync.
#include "host/image_config.h"
#include "ispctl/ispctl.h"

// Each set operation takes its own copy of the snapshot; addresses handed to a setter point into
// that copy and are valid only during the call.
using ispctl::host::image_config_snapshot;

ISPCTL_EXPORT IspDev *CreateIspDev(IspDev *dev) {
    if (dev == nullptr) return nullptr;
    dev->Init = QV_ISP_Init;
    dev->Exit = QV_ISP_Exit;
    dev->SetVideoInversion = QV_SetVideoInversion;
    dev->Start = QV_ISP_Start;
    dev->set_exposure = set_exposure;
    dev->set_awb = set_awb;
    dev->set_wdr = set_wdr;
    dev->set_blc = set_blc;
    dev->set_flcker = set_flcker;
    dev->set_dnr = set_dnr;
    dev->set_iris = set_iris;
    dev->set_defog = set_defog;
    dev->set_sharpness = set_sharpness;
    dev->set_brightness = set_brightness;
    dev->set_Contrast = set_Contrast;
    dev->set_Saturation = set_Saturation;
    dev->get_config = get_config;
    return dev;
}

// Each set operation returns 0, whatever its setter reports.

ISPCTL_EXPORT int set_exposure(void) {
    const ImageConfig copy = image_config_snapshot();
    QV_ISP_SetExposureAttr(&copy.stExposureAttr);
    return 0;
}

ISPCTL_EXPORT int set_awb(void) {
    const ImageConfig copy = image_config_snapshot();
    QV_ISP_SetWBAttr(&copy.stWBAttr);
    return 0;
}

ISPCTL_EXPORT int set_wdr(void) {
    const ImageConfig copy = image_config_snapshot();
    QV_ISP_SetWDRAttr(&copy.stWDRAttr);
    return 0;
}

ISPCTL_EXPORT int set_blc(void) {
    const ImageConfig copy = image_config_snapshot();
    QV_ISP_SetBLCAttr(&copy.stBLCAttr);
    return 0;
}

ISPCTL_EXPORT int set_flcker(void) { return 0; }

ISPCTL_EXPORT int set_dnr(void) {
    const ImageConfig copy = image_config_snapshot();
    QV_ISP_SetDNRAttr(&copy.stDNRAttr);
    return 0;
}

// Iris and defog have no setter in the table: the copy is made and nothing is called.
ISPCTL_EXPORT int set_iris(void) {
    (void)image_config_snapshot();
    return 0;
}

ISPCTL_EXPORT int set_defog(void) {
    (void)image_config_snapshot();
    return 0;
}

ISPCTL_EXPORT int set_sharpness(void) {
    QV_ISP_SetSharpnessAttr(image_config_snapshot().nSharpness);
    return 0;
}

ISPCTL_EXPORT int set_brightness(void) {
    QV_ISP_SetBrightAttr(image_config_snapshot().nBrightness);
    return 0;
}

ISPCTL_EXPORT int set_Contrast(void) {
    QV_ISP_SetContrastAttr(image_config_snapshot().nContrast);
    return 0;
}

ISPCTL_EXPORT int set_Saturation(void) {
    QV_ISP_SetSaturationAttr(image_config_snapshot().nSaturation);
    return 0;
}

ISPCTL_EXPORT int QV_SyncImageParam(void) {
    get_config();
    set_brightness();
    set_Contrast();
    set_Saturation();
    set_sharpness();
    set_exposure();
    set_dnr();
    set_awb();
    set_blc();
    set_defog();
    set_wdr();
    return 0;
}
