// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The frame's bytes: one state renders the same bytes on every ABI (the hashes below are checked
// on x86-64 and on armhf) and at every step of the same number; frames go to PNG files unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "sim/picture/render.h"
#include "sim/picture/stats.h"
#include "support/files.h"
#ifdef ISPCTL_PICTURE_PNG
#include "sim/picture/png.h"
#endif

namespace sim::picture {
namespace {

// A state with every stage at work: colour tables, a loaded tone curve with backlight, both noise
// filters, sharpening, a raised gain, a warm light, mirrored.
IspSnapshot busy_state() {
    IspSnapshot s;
    s.light = 0.01;
    s.kelvin = 3600;
    s.step = 4242;
    s.intt = 1939;
    s.total_gain = 640;
    s.metering_mode = 3;
    s.metering_level = 4;
    s.wb_gains[0] = 368, s.wb_gains[1] = 512, s.wb_gains[2] = 711;
    s.contrast_mode = s.saturation_mode = s.sharpness_mode = 1;
    for (unsigned i = 0; i < 12; ++i) {
        s.contrast_table[i] = std::uint8_t(100 + 10 * i);
        s.saturation_table[i] = std::uint8_t(150 - 5 * i);
        s.sharpness_table1[i] = std::uint8_t(30 + i);
        s.sharpness_table2[i] = std::uint8_t(20 + i);
    }
    s.ltm_enable = s.ltm_hw_enable = 1;
    s.ltm_mapping_mode = 2;
    for (unsigned i = 0; i < 256; ++i)  // 1.3x in the shadows down to 1x in the highlights
        s.ltm_curve[i] = std::uint16_t(0x2000 | (1330 - 306 * i / 255));
    s.nr2d_enable = s.nr3d_enable = 1;
    s.nr2d_strength = 7;
    s.nr3d_strength = 120;
    s.mirror = true;
    return s;
}

std::uint64_t fnv1a(const std::vector<std::uint8_t> &bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

TEST(FrameBytes, AreTheCommittedOnesOnEveryAbi) {
    const Size size = preview_size(1920, 1080);
    ASSERT_EQ(size.width, 640u);
    ASSERT_EQ(size.height, 360u);
    const Scene scene = Scene::built_in(size.width, size.height);
    Frame frame;
    render(busy_state(), scene, frame);
    IspSnapshot night = busy_state();
    night.infrared = true;
    Frame mono;
    render(night, scene, mono);
    // When a change of the model changes the picture on purpose, these are the new values.
    EXPECT_EQ(fnv1a(frame.rgb), 0x7ece121cf4c246daull) << std::hex << "0x" << fnv1a(frame.rgb);
    EXPECT_EQ(fnv1a(mono.rgb), 0xf79d89c673fbb452ull) << std::hex << "0x" << fnv1a(mono.rgb);
}

TEST(FrameBytes, FollowTheStepAndOnlyIt) {
    const Scene scene = Scene::built_in(320, 180);
    Frame a, b, c;
    IspSnapshot s = busy_state();
    render(s, scene, a);
    render(s, scene, b);
    EXPECT_EQ(a.rgb, b.rgb);
    s.step += 1;
    render(s, scene, c);
    EXPECT_NE(a.rgb, c.rgb);  // the noise of another step
}

TEST(PreviewSize, KeepsTheCapturesAspectAtAFixedHeight) {
    struct Case {
        unsigned w, h, preview_w;
    };
    for (const Case c : {Case{1920, 1080, 640}, Case{1280, 720, 640}, Case{2592, 1944, 480},
                         Case{2560, 1920, 480}, Case{1000, 1000, 360}, Case{0, 0, 640}}) {
        const Size size = preview_size(c.w, c.h);
        EXPECT_EQ(size.width, c.preview_w) << c.w << " x " << c.h;
        EXPECT_EQ(size.height, kPreviewHeight);
    }
}

#ifdef ISPCTL_PICTURE_PNG
TEST(Png, HoldsTheFramesBytesAndMakesAScene) {
    const Scene scene = Scene::built_in(320, 180);
    Frame frame;
    render(busy_state(), scene, frame);
    const ispctl::support::TempDir dir("picture_png");
    const std::string path = dir.path() + "/frame.png";
    std::string error;
    ASSERT_TRUE(write_png(path, frame, error)) << error;

    // Read back as a scene at the same size: its radiance follows the frame's bytes.
    const std::optional<Scene> back = read_png_scene(path, 320, 180, error);
    ASSERT_TRUE(back) << error;
    const Scene direct = Scene::from_srgb(320, 180, frame.width, frame.height, frame.rgb);
    EXPECT_EQ(back->radiance(), direct.radiance());

    EXPECT_FALSE(write_png(dir.path() + "/no/such/folder/frame.png", frame, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(read_png_scene(dir.path() + "/missing.png", 320, 180, error));
}
#endif

}  // namespace
}  // namespace sim::picture
