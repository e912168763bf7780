// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The operations table: the slot order, the set operations on a copy of the snapshot, and the
// configuration sync's order and result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "host/image_config.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using ::testing::IsEmpty;

TEST(DeviceTable, FillsTheSeventeenSlotsInOrder) {
    IspDev dev;
    std::memset(&dev, 0xa5, sizeof dev);
    ASSERT_EQ(CreateIspDev(&dev), &dev);
    // The table as the host sees it: 17 consecutive operation pointers.
    IspOperation slots[17];
    static_assert(sizeof slots == sizeof dev);
    std::memcpy(slots, &dev, sizeof slots);
    const IspOperation expected[17] = {QV_ISP_Init,    QV_ISP_Exit,    QV_SetVideoInversion,
                                       QV_ISP_Start,   set_exposure,   set_awb,
                                       set_wdr,        set_blc,        set_flcker,
                                       set_dnr,        set_iris,       set_defog,
                                       set_sharpness,  set_brightness, set_Contrast,
                                       set_Saturation, get_config};
    for (int slot = 0; slot < 17; ++slot) EXPECT_EQ(slots[slot], expected[slot]) << "slot " << slot;
}

TEST(DeviceTable, NullTableIsRefused) { EXPECT_EQ(CreateIspDev(nullptr), nullptr); }

using SetOperations = test::RunningModuleTest;

TEST_F(SetOperations, BeforeAnyGetConfigHandTheSettersZeros) {
    sim::set_sysinfo_u8(1300, 200);  // not yet taken by get_config
    sim::set_sysinfo_u8(1301, 200);
    EXPECT_EQ(set_brightness(), 0);
    EXPECT_EQ(set_Contrast(), 0);
    EXPECT_EQ(set_Saturation(), 0);
    EXPECT_EQ(set_sharpness(), 0);
    unsigned mode = 9, value = 9;
    ASSERT_EQ(QV_Isp_GetBrightness(&value), 0);
    EXPECT_EQ(value, 0u);
    for (auto getter : {QV_Isp_GetContrast, QV_Isp_GetSaturation, QV_Isp_GetSharpeness}) {
        value = 9;
        ASSERT_EQ(getter(&mode, &value), 0);
        EXPECT_EQ(value, 0u);
    }
}

TEST_F(SetOperations, HandTheValuesOfTheLastGetConfig) {
    sim::set_sysinfo_u8(1301, 200);
    ASSERT_EQ(get_config(), 0);
    sim::set_sysinfo_u8(1301, 10);  // changed after the snapshot
    EXPECT_EQ(set_Contrast(), 0);
    unsigned mode = 0, value = 0;
    ASSERT_EQ(QV_Isp_GetContrast(&mode, &value), 0);
    EXPECT_EQ(value, 200u);
}

TEST_F(SetOperations, FlickerIrisAndDefogReachNothing) {
    ASSERT_EQ(get_config(), 0);
    sim::clear_journal();
    EXPECT_EQ(set_flcker(), 0);
    EXPECT_EQ(set_iris(), 0);
    EXPECT_EQ(set_defog(), 0);
    EXPECT_THAT(own_calls(), IsEmpty());
}

// The first SDK write of each block, in the order the sync runs the set operations.
TEST_F(SetOperations, SyncTakesTheSnapshotThenRunsTheSettersInItsOrder) {
    sim::set_sysinfo_u8(1301, 150);
    sim::set_sysinfo_u8(1323, 2);  // a built-in tone curve
    sim::clear_journal();
    ASSERT_EQ(QV_SyncImageParam(), 0);
    const std::vector<std::string> calls = own_calls();
    auto first = [&](const char *fn) {
        const auto it = std::find(calls.begin(), calls.end(), fn);
        EXPECT_NE(it, calls.end()) << fn;
        return it - calls.begin();
    };
    EXPECT_EQ(calls.front(), "GetSysInfo") << "get_config comes first";
    const char *order[] = {"API_ISP_AESendCmd",  // brightness: the luma target
                           "API_ISP_SetContrastCfg", "API_ISP_SetSaturation", "API_ISP_SetApcCfg",
                           "API_ISP_AEAlgEn",     // exposure
                           "API_ISP_SetNR2DCfg",  // noise reduction
                           "API_ISP_AWBSendCmd",  // white balance
                           "API_ISP_SetLtmCfg"};  // wide dynamic range
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(first(order[i - 1]), first(order[i])) << order[i - 1] << " before " << order[i];
    unsigned mode = 0, value = 0;
    ASSERT_EQ(QV_Isp_GetContrast(&mode, &value), 0);
    EXPECT_EQ(value, 150u);
}

TEST_F(SetOperations, SyncReturnsZeroWhenEverySetterFails) {
    for (const char *fn :
         {"API_ISP_GetAeCfg", "API_ISP_GetAeInfo", "API_ISP_AESendCmd", "API_ISP_GetContrastCfg",
          "API_ISP_GetSaturation", "API_ISP_GetApcCfg", "API_ISP_GetNR2DCfg", "API_ISP_GetNR3D",
          "API_ISP_GetAwbCfg", "API_ISP_AWBSendCmd", "API_ISP_GetLtmCfg", "API_ISP_GetViAttr"})
        sim::fail(fn, 7);
    EXPECT_EQ(QV_SyncImageParam(), 0);
    EXPECT_EQ(sim::call_count("API_ISP_SetContrastCfg"), 0u);
}

}  // namespace
}  // namespace ispctl
