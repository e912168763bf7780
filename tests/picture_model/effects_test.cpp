// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The table of effects: a setting the module applies shows in the frame the way a tuning engineer
// expects, each driven through the running module and the simulator; and with the stage that
// renders it switched off, the same check fails.
#include <gtest/gtest.h>

#include "ispctl/ispctl.h"
#include "platform/sysinfo.h"
#include "sim/exposure.h"
#include "sim/picture/adapter.h"
#include "sim/picture/render.h"
#include "sim/picture/stats.h"
#include "tests/support/fixture.h"

namespace sim::picture {
namespace {

// Runs enough ISP steps for the AE to settle (it moves by at most 2x a step).
void settle() {
    const std::size_t from = sim::call_count("API_ISP_Run");
    ASSERT_TRUE(
        ispctl::test::eventually([&] { return sim::call_count("API_ISP_Run") >= from + 40; }));
}

void dark_scene() {
    sim::with_state([](sim::State &s) { s.scene_brightness = 0.0005; });
}

void set_dnr(std::uint8_t strength_2d, std::uint8_t strength_3d) {
    const DNRAttr attr{3, strength_2d, strength_3d};
    ASSERT_EQ(QV_ISP_SetDNRAttr(&attr), 0);
}

struct Effect {
    const char *name;
    void (*before)();  // the state compared with, from the module's bring-up
    void (*change)();
    Stage stage;  // the stage that renders the change
    const char *expected;
    bool (*shows)(const FrameStats &before, const FrameStats &after);
};

double cast(const FrameStats &s) { return s.grey[1][0] - s.grey[1][2]; }  // R - B on light grey

const Effect kEffects[] = {
    {"BrightnessUpRaisesMeanLuma", [] {}, [] { ASSERT_EQ(QV_ISP_SetBrightAttr(255), 0); },
     kExposure, "mean luma up by more than 10",
     [](const FrameStats &b, const FrameStats &a) { return a.mean_luma > b.mean_luma + 10; }},
    {"SaturationZeroTakesTheChroma", [] {}, [] { ASSERT_EQ(QV_ISP_SetSaturationAttr(0), 0); },
     kSaturation, "chroma from above 3 to below 0.5",
     [](const FrameStats &b, const FrameStats &a) { return b.chroma > 3 && a.chroma < 0.5; }},
    {"ContrastUpSpreadsTheGreyRamp", [] {}, [] { ASSERT_EQ(QV_ISP_SetContrastAttr(255), 0); },
     kContrast, "grey ramp's spread up by more than 10",
     [](const FrameStats &b, const FrameStats &a) { return a.ramp_spread > b.ramp_spread + 10; }},
    {"OrientationMovesTheMark", [] {},
     [] {
         sim::set_sysinfo_u8(ISPCTL_SYSINFO_MIRROR, 0);       // code 0: mirrored and flipped
         for (int i = 0; i < 4; ++i) QV_SetVideoInversion();  // applied from the fourth call
     },
     kOrientation, "the mark found upright, then mirrored and flipped",
     [](const FrameStats &b, const FrameStats &a) {
         return !b.mirrored && !b.flipped && a.mirrored && a.flipped;
     }},
    {"NightWithTheIrCutOutIsMono", [] {},
     [] {
         sim::with_state([](sim::State &s) {
             s.day_night_status = 1;
             s.ircut_value = 1;
         });
     },
     kNightMono, "chroma from above 3 to below 0.5",
     [](const FrameStats &b, const FrameStats &a) { return b.chroma > 3 && a.chroma < 0.5; }},
    {"HighGainRaisesNoise", [] {}, dark_scene, kSensorNoise, "noise up more than threefold",
     [](const FrameStats &b, const FrameStats &a) { return a.noise > 3 * b.noise && a.noise > 1; }},
    {"Nr2dStrengthLowersNoise",
     [] {
         dark_scene();
         set_dnr(0, 0);
     },
     [] { set_dnr(255, 0); }, kNr2d, "noise down by a quarter at least",
     [](const FrameStats &b, const FrameStats &a) { return a.noise < 0.75 * b.noise; }},
    {"Nr3dStrengthLowersNoise",
     [] {
         dark_scene();
         set_dnr(0, 0);
     },
     [] { set_dnr(0, 255); }, kNr3d, "noise down by a quarter at least",
     [](const FrameStats &b, const FrameStats &a) { return a.noise < 0.75 * b.noise; }},
    {"WrongManualWhiteBalanceCastsTheGreys", [] {},
     [] {
         const WBAttr attr{1, 255, 128, 64, 0};  // red doubled, blue halved
         ASSERT_EQ(QV_ISP_SetWBAttr(&attr), 0);
     },
     kWhiteBalance, "light grey's R - B from within 6 to above 30",
     [](const FrameStats &b, const FrameStats &a) {
         return std::abs(cast(b)) < 6 && cast(a) > 30;
     }},
};

class TableOfEffects : public ispctl::test::RunningModuleTest,
                       public ::testing::WithParamInterface<Effect> {};

std::string describe(const FrameStats &s) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "mean luma %.1f, chroma %.2f, ramp spread %.1f, noise %.2f, "
                  "light grey R-B %.1f, mark mirrored %d flipped %d",
                  s.mean_luma, s.chroma, s.ramp_spread, s.noise, cast(s), s.mirrored, s.flipped);
    return text;
}

TEST_P(TableOfEffects, ShowsTheChangeAndNotWithoutItsStage) {
    const Effect &e = GetParam();
    e.before();
    settle();
    const IspSnapshot before = current_snapshot();
    e.change();
    settle();
    const IspSnapshot after = current_snapshot();

    const Size size = preview_size(before.capture_width, before.capture_height);
    const Scene scene = Scene::built_in(size.width, size.height);
    for (const bool stage_on : {true, false}) {
        const unsigned stages = stage_on ? unsigned(kAllStages) : kAllStages & ~unsigned(e.stage);
        Frame frame;
        render(before, scene, frame, stages);
        const FrameStats b = measure(frame, scene);
        render(after, scene, frame, stages);
        const FrameStats a = measure(frame, scene);
        EXPECT_EQ(e.shows(b, a), stage_on)
            << (stage_on ? "expected " : "with the stage off, unexpectedly ") << e.expected
            << "\n  before: " << describe(b) << "\n  after:  " << describe(a);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TableOfEffects, ::testing::ValuesIn(kEffects),
                         [](const auto &row) { return std::string(row.param.name); });

// One model of light: the raw signal the frame is made of has the mean luma the AE steered by.
class OneModelOfLight : public ispctl::test::RunningModuleTest {};

TEST_F(OneModelOfLight, TheFramesSensorLumaIsTheAesLuma) {
    // A flat grey scene, in which nothing clips: a clipped highlight is where the two part.
    const Size size = preview_size(1920, 1080);
    const Scene flat = Scene::from_srgb(size.width, size.height, 1, 1, {118, 118, 118});
    for (const double light : {1.0, 0.02, 0.0005}) {
        sim::with_state([&](sim::State &s) { s.scene_brightness = light; });
        settle();
        IspSnapshot snap;
        double ae_luma = 0;
        sim::with_state([&](sim::State &s) {  // one step's state, its luma with it
            ae_luma = s.ae_luma;
            snap = snapshot_from(s, 1920, 1080);
        });
        Frame frame;
        const RenderInfo info = render(snap, flat, frame);
        EXPECT_NEAR(info.sensor_luma, ae_luma, 0.02 * ae_luma + 0.3)
            << "light " << light << ", gain " << snap.total_gain << ", lines " << snap.intt;
        EXPECT_NEAR(ae_luma, sim::scene_luma(snap.light, snap.intt, snap.total_gain), 1e-9);
    }
}

}  // namespace
}  // namespace sim::picture
