// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Capture-format choice from the configured picture size and video standard.
#include <gtest/gtest.h>

#include "host/capture_format.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using namespace host;

// Tests the choice of capture format twice: directly as a function of pixel count and image
// source, and through a full bring-up that stores the result in globals. One band of sizes yields
// no choice, and the globals then keep their earlier values. The bring-up tests therefore cover
// both a first start, where those are zero, and a restart after a real choice.
struct FormatCase {
    unsigned width, height;
    std::uint8_t imagesource;
    bool assigned;
    int format, frame_rate;
};

class CaptureFormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CaptureFormatTable, ChoosesFormatAndFrameRate) {
    const FormatCase &c = GetParam();
    // Only the product reaches the function, so rows such as 4915199 by 1 can hit a bound exactly.
    // The largest row, 65535 * 65535 = 4294836225, still fits in 32 bits.
    const CaptureFormat got = choose_capture_format(c.width * c.height, c.imagesource);
    EXPECT_EQ(got.assigned, c.assigned);
    // Format and rate carry no meaning when nothing was assigned, so they are left unchecked.
    if (c.assigned) {
        EXPECT_EQ(got.format, c.format);
        EXPECT_EQ(got.frame_rate, c.frame_rate);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bands, CaptureFormatTable,
    ::testing::Values(
        FormatCase{1920, 1080, 1, true, 0x603, 25}, FormatCase{1920, 1080, 0, true, 0x604, 30},
        FormatCase{1920, 1080, 2, true, 0x604, 30},
        FormatCase{2560, 1440, 1, true, 0x603, 25},  // 3686400, the bound itself
        FormatCase{2560, 1440, 0, true, 0x604, 30},
        FormatCase{2688, 1520, 1, false, 0, 0},  // 4085760: nothing assigned
        FormatCase{4915199, 1, 0, false, 0, 0},
        FormatCase{2560, 1920, 1, true, 0x702, 20},  // 4915200
        FormatCase{2592, 1944, 0, true, 0x702, 20}, FormatCase{8294399, 1, 1, true, 0x702, 20},
        FormatCase{3840, 2160, 1, true, 0x603, 25},  // 8294400
        FormatCase{3840, 2160, 0, true, 0x604, 30}, FormatCase{0, 0, 0, true, 0x604, 30},
        FormatCase{65535, 65535, 1, true, 0x603, 25}));

using CaptureFormatBringUp = test::SimTest;

// The unassigned band keeps what the globals held: 0 and 0 on a first bring-up.
TEST_F(CaptureFormatBringUp, UnassignedBandKeepsZeroFormatOnFirstBringUp) {
    sim::set_picture_size(2688, 1520);
    int rc = -1;
    test::capture_stdout([&] { rc = QV_ISP_Init(); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(g_isp_format, 0);
    EXPECT_EQ(g_ispSensorFrameRate, 0);
    // The zero format is still sent to the SDK: the step is not skipped.
    const std::vector<sim::Call> fmt = sim::journal("API_ISP_SetSensorFmt");
    ASSERT_EQ(fmt.size(), 1u);
    EXPECT_EQ(fmt[0].args.at(0), 0);
}

TEST_F(CaptureFormatBringUp, UnassignedBandKeepsTheEarlierChoice) {
    sim::set_sysinfo_u8(1313, 1);
    test::capture_stdout([] { ASSERT_EQ(QV_ISP_Init(), 0); });
    // Needed between the two bring-ups, since Init refuses to start while the run loop is active.
    ASSERT_EQ(QV_ISP_Exit(), 0);
    sim::set_picture_size(2688, 1520);
    test::capture_stdout([] { ASSERT_EQ(QV_ISP_Init(), 0); });
    EXPECT_EQ(g_isp_format, 0x603);
    EXPECT_EQ(g_ispSensorFrameRate, 25);
}

}  // namespace
}  // namespace ispctl
