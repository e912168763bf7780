// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The effect baselines: what bring-up captures from the parameter file, what a failed read
// leaves, what the getters report before any setter, and a second capture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "picture/effect_values.h"
#include "sim/param_file.h"
#include "tests/support/fixture.h"

namespace ispctl::picture {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;

struct Report {
    unsigned mode = 77, value = 77;
};

Report contrast_report() {
    Report r;
    EXPECT_EQ(QV_Isp_GetContrast(&r.mode, &r.value), 0);
    return r;
}
Report saturation_report() {
    Report r;
    EXPECT_EQ(QV_Isp_GetSaturation(&r.mode, &r.value), 0);
    return r;
}
Report sharpness_report() {
    Report r;
    EXPECT_EQ(QV_Isp_GetSharpeness(&r.mode, &r.value), 0);
    return r;
}
unsigned brightness_report() {
    unsigned value = 77;
    EXPECT_EQ(QV_Isp_GetBrightness(&value), 0);
    return value;
}

class EffectBaselineCapture : public test::SimTest {
protected:
    // Brings the module up on a parameter file holding this tuning.
    void bring_up_with(const sim::param_file::Tuning &tuning) {
        ASSERT_TRUE(file_.write(sim::param_file::build(tuning, sim::kParamMemSize)));
        sim::set_param_file(file_.path());
        bring_up();
    }
    test::TempFile file_{"tuning.hex"};
};

TEST_F(EffectBaselineCapture, HoldsZeroTablesAndNeutralValuesBeforeBringUp) {
    EXPECT_THAT(gEffectBaselines.contrast, Each(0));
    EXPECT_THAT(gEffectBaselines.saturation, Each(0));
    EXPECT_THAT(gEffectBaselines.apc1, Each(0));
    EXPECT_THAT(gEffectBaselines.apc2, Each(0));
    EXPECT_EQ(gEffectBaselines.lumaRef, 128);
    EXPECT_EQ(brightness_report(), 128u);
}

TEST_F(EffectBaselineCapture, TakesTheParameterFilesTablesAndLumaReferenceWithoutWriting) {
    bring_up();
    const sim::param_file::Tuning tuned = sim::param_file::sample_tuning();
    EXPECT_THAT(gEffectBaselines.contrast, ElementsAreArray(tuned.contrast.u08Table));
    EXPECT_THAT(gEffectBaselines.saturation, ElementsAreArray(tuned.saturation.u08Table));
    EXPECT_THAT(gEffectBaselines.apc1, ElementsAreArray(tuned.apc.u08Table1));
    EXPECT_THAT(gEffectBaselines.apc2, ElementsAreArray(tuned.apc.u08Table2));
    EXPECT_EQ(gEffectBaselines.lumaRef, 60);
    for (const char *fn : {"API_ISP_SetContrastCfg", "API_ISP_SetSaturation", "API_ISP_SetApcCfg",
                           "API_ISP_AESendCmd"})
        EXPECT_EQ(sim::call_count(fn), 0u) << fn;

    // The file's tables are in table mode; every current value starts neutral.
    EXPECT_EQ(brightness_report(), 128u);
    EXPECT_EQ(contrast_report().mode, 1u);
    EXPECT_EQ(contrast_report().value, 128u);
    EXPECT_EQ(saturation_report().value, 128u);
    EXPECT_EQ(sharpness_report().value, 128u);
}

TEST_F(EffectBaselineCapture, FailedAeReadKeepsLumaReference128) {
    sim::fail("API_ISP_GetAeCfg", 5);
    bring_up();
    EXPECT_EQ(gEffectBaselines.lumaRef, 128);
    ASSERT_EQ(QV_ISP_SetBrightAttr(128), 0);
    const std::vector<sim::Call> sent = sim::journal("API_ISP_AESendCmd");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args, (std::vector<long long>{4, 128}));
}

TEST_F(EffectBaselineCapture, FailedTableReadKeepsThatTableAndTakesTheOthers) {
    sim::fail_once("API_ISP_GetSaturation", 3);
    bring_up();
    const sim::param_file::Tuning tuned = sim::param_file::sample_tuning();
    EXPECT_THAT(gEffectBaselines.saturation, Each(0));
    EXPECT_THAT(gEffectBaselines.contrast, ElementsAreArray(tuned.contrast.u08Table));
    EXPECT_THAT(gEffectBaselines.apc1, ElementsAreArray(tuned.apc.u08Table1));
    EXPECT_EQ(gEffectBaselines.lumaRef, 60);
}

// A file that leaves records in manual mode: the getters report the SDK's manual value until a
// setter selects table mode. A zero table entry stays zero up to the neutral value.
TEST_F(EffectBaselineCapture, ManualModeFromTheFileIsReportedUntilASetterRuns) {
    sim::param_file::Tuning tuning = sim::param_file::sample_tuning();
    tuning.saturation.u32Mode = 0;
    tuning.apc.u32Mode = 2;  // any mode other than 1 is manual
    tuning.contrast.u08Table[0] = 0;
    bring_up_with(tuning);

    EXPECT_EQ(saturation_report().mode, 0u);
    EXPECT_EQ(saturation_report().value, 70u);
    EXPECT_EQ(sharpness_report().mode, 0u);
    EXPECT_EQ(sharpness_report().value, 20u);
    EXPECT_EQ(contrast_report().mode, 1u);
    EXPECT_EQ(gEffectBaselines.contrast[0], 0);

    ASSERT_EQ(QV_ISP_SetSaturationAttr(200), 0);
    EXPECT_EQ(saturation_report().mode, 1u);
    EXPECT_EQ(saturation_report().value, 200u);
    ASSERT_EQ(QV_ISP_SetContrastAttr(128), 0);
    EXPECT_EQ(sim::state().contrast.u08Table[0], 0);
    ASSERT_EQ(QV_ISP_SetContrastAttr(129), 0);
    EXPECT_EQ(sim::state().contrast.u08Table[0], 2);
}

// A later call captures what the SDK holds then and resets the current values without writing.
TEST_F(EffectBaselineCapture, SecondCaptureTakesTheSdksTablesAsTheyAreNow) {
    bring_up();
    ASSERT_EQ(QV_ISP_SetContrastAttr(200), 0);
    ASSERT_EQ(QV_ISP_SetBrightAttr(10), 0);
    const ContrastCfg rewritten = sim::state().contrast;
    const std::size_t writes = sim::call_count("API_ISP_SetContrastCfg");

    EXPECT_EQ(FHAdvB_Isp_EffectValueReset(), 0);
    EXPECT_THAT(gEffectBaselines.contrast, ElementsAreArray(rewritten.u08Table));
    EXPECT_EQ(contrast_report().value, 128u);
    EXPECT_EQ(brightness_report(), 128u);
    EXPECT_EQ(sim::call_count("API_ISP_SetContrastCfg"), writes);
}

}  // namespace
}  // namespace ispctl::picture
