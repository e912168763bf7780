// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A fake ISP control module for the virtual camera's tests: it exports CreateIspDev and
// QV_SyncImageParam like the real module, and its operations only report how they were called and
// what SysInfo held at the time.
#include <cstdio>
#include <cstring>

#include "ispctl/records.h"
#include "platform/host_services.h"
#include "platform/isp_sdk.h"
#include "tests/tools/fake_module.h"

extern "C" __attribute__((weak)) void fake_module_note(const ispctl::test::FakeCall *call);

namespace {

ispctl::test::FakeCall g_call;
unsigned char g_snapshot[ispctl::test::kFakeSysInfoSize];

void note(const char *op) {
    if (fake_module_note == nullptr) {
        std::printf("fake-module: %s\n", op);
        std::fflush(stdout);
        return;
    }
    std::memset(&g_call, 0, sizeof g_call);
    std::strncpy(g_call.op, op, sizeof g_call.op - 1);
    if (const void *sysinfo = GetSysInfo())
        std::memcpy(g_call.sysinfo, sysinfo, sizeof g_call.sysinfo);
    std::memcpy(g_call.snapshot, g_snapshot, sizeof g_call.snapshot);
    fake_module_note(&g_call);
}

#define FAKE_OP(name)       \
    int name##_fake(void) { \
        note(#name);        \
        return 0;           \
    }
FAKE_OP(QV_ISP_Exit)
FAKE_OP(QV_SetVideoInversion)
FAKE_OP(QV_ISP_Start)
FAKE_OP(set_exposure)
FAKE_OP(set_awb)
FAKE_OP(set_wdr)
FAKE_OP(set_blc)
FAKE_OP(set_flcker)
FAKE_OP(set_dnr)
FAKE_OP(set_iris)
FAKE_OP(set_defog)
FAKE_OP(set_sharpness)
FAKE_OP(set_brightness)
FAKE_OP(set_Contrast)
FAKE_OP(set_Saturation)

// Bring-up asks the SDK for memory, so that a test can make it fail.
int QV_ISP_Init_fake(void) {
    note("QV_ISP_Init");
    return API_ISP_MemInit(1920, 1080);
}

int get_config_fake(void) {
    if (const void *sysinfo = GetSysInfo()) std::memcpy(g_snapshot, sysinfo, sizeof g_snapshot);
    note("get_config");
    return 0;
}

__attribute__((destructor)) void unloaded() { note("unloaded"); }

}  // namespace

extern "C" __attribute__((visibility("default"))) IspDev *CreateIspDev(IspDev *dev) {
    note("CreateIspDev");
    *dev = IspDev{QV_ISP_Init_fake,    QV_ISP_Exit_fake,    QV_SetVideoInversion_fake,
                  QV_ISP_Start_fake,   set_exposure_fake,   set_awb_fake,
                  set_wdr_fake,        set_blc_fake,        set_flcker_fake,
                  set_dnr_fake,        set_iris_fake,       set_defog_fake,
                  set_sharpness_fake,  set_brightness_fake, set_Contrast_fake,
                  set_Saturation_fake, get_config_fake};
    return dev;
}

extern "C" __attribute__((visibility("default"))) int QV_SyncImageParam(void) {
    note("QV_SyncImageParam");
    return 0;
}
