// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Noise-reduction modes: the mode table on the filter records, the setter's reads, writes, logs
// and failures, and the temporal-strength report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "noise/dnr_modes.h"
#include "pipeline/run_loop.h"
#include "tests/noise/noise_support.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using namespace noise;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Integer division maps the user range 0 to 255 onto 0 to 15: 255 / 17 is exactly 15, while 254 /
// 17 is 14.9 and drops to 14. User strengths below 17 therefore all give 0.
TEST(DnrSpatialStrength, DividesBy17Truncating) {
    struct Case {
        std::uint8_t user, filter;
    };
    // Several pairs sit on either side of a multiple of 17. Rounding to nearest would turn 16 into
    // 1 and 33 into 2, so these rows fail if the truncation is lost.
    for (const Case c : {Case{255, 15}, Case{254, 14}, Case{17, 1}, Case{16, 0}, Case{34, 2},
                         Case{33, 1}, Case{0, 0}}) {
        // The cast prints the user value as a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(dnr_spatial_strength(c.user), c.filter) << "user " << int(c.user);
    }
}

// Lies outside 0 to 255, so it cannot be mistaken for an expected strength, 0 included. The
// expectations in ModeCase are int for this reason.
constexpr int kAsRead = -1;

struct ModeCase {
    const char *name;
    DNRAttr attr;
    // When false, both enables must stay at the 0 the test starts them with.
    bool enables;       // both enables forced to 1
    // str2d is the filter's value, already divided by 17, whereas str3d is the user's value
    // unscaled: {3, 100, 90} expects 5 and 90.
    int mode2d, str2d;  // kAsRead: the value read
    int mode3d, str3d;
};

// Needs no simulator or run loop, because apply_dnr_mode works directly on the two records it is
// handed.
class DnrModeTable : public ::testing::TestWithParam<ModeCase> {};

// Only the fields the mode names change; every other byte keeps what the SDK held. The records
// start with both filters off, so a mode that switched one off would show.
TEST_P(DnrModeTable, ChangesOnlyTheNamedFields) {
    const ModeCase &c = GetParam();
    // The patterned fill gives the fields that no expectation names known contents, so the byte
    // comparison at the end can notice a stray write to them.
    Nr2dCfg nr2d = test::patterned<Nr2dCfg>(3);
    Nr3dCfg nr3d = test::patterned<Nr3dCfg>(5);
    nr2d.bNR2DEn = 0;
    nr3d.bNR3DEn = 0;
    // The starting values 7, 9 and 77 appear in no row as an expected result, so a field that was
    // kept can be told from one that was written.
    nr2d.u32StrengthMode = 7;
    nr3d.u32StrengthMode = 7;
    nr2d.u08Str = 9;
    nr3d.u08Str = 77;
    // The expected records are copied after the starting values are set and before the call, then
    // changed only where the row names a value.
    Nr2dCfg want2d = nr2d;
    Nr3dCfg want3d = nr3d;
    if (c.enables) want2d.bNR2DEn = want3d.bNR3DEn = 1;
    if (c.mode2d != kAsRead) want2d.u32StrengthMode = static_cast<std::uint32_t>(c.mode2d);
    if (c.str2d != kAsRead) want2d.u08Str = static_cast<std::uint8_t>(c.str2d);
    if (c.mode3d != kAsRead) want3d.u32StrengthMode = static_cast<std::uint32_t>(c.mode3d);
    if (c.str3d != kAsRead) want3d.u08Str = static_cast<std::uint8_t>(c.str3d);

    apply_dnr_mode(c.attr, nr2d, nr3d);

    // The separate field checks show which field is wrong; the byte comparisons after them cover
    // the rest of each record.
    EXPECT_EQ(nr2d.bNR2DEn, want2d.bNR2DEn);
    EXPECT_EQ(nr2d.u32StrengthMode, want2d.u32StrengthMode);
    EXPECT_EQ(nr2d.u08Str, want2d.u08Str);
    EXPECT_EQ(nr3d.bNR3DEn, want3d.bNR3DEn);
    EXPECT_EQ(nr3d.u32StrengthMode, want3d.u32StrengthMode);
    EXPECT_EQ(nr3d.u08Str, want3d.u08Str);
    EXPECT_TRUE(test::same_bytes(nr2d, want2d));
    EXPECT_TRUE(test::same_bytes(nr3d, want3d));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DnrModeTable,
    ::testing::Values(
        ModeCase{"Mode0BothFromTheSdk", {0, 255, 255}, true, 1, kAsRead, 1, kAsRead},
        ModeCase{"Mode1Spatial255", {1, 255, 200}, true, 0, 15, 1, kAsRead},
        ModeCase{"Mode1Spatial17", {1, 17, 0}, true, 0, 1, 1, kAsRead},
        ModeCase{"Mode1Spatial16", {1, 16, 0}, true, 0, 0, 1, kAsRead},
        ModeCase{"Mode1Spatial0", {1, 0, 0}, true, 0, 0, 1, kAsRead},
        ModeCase{"Mode2TemporalUnscaled", {2, 100, 255}, true, 1, kAsRead, 0, 255},
        ModeCase{"Mode3BothFromTheUser", {3, 100, 90}, true, 0, 5, 0, 90},
        ModeCase{"Mode4ChangesNothing", {4, 100, 90}, false, kAsRead, kAsRead, kAsRead, kAsRead},
        ModeCase{"Mode7ChangesNothing", {7, 100, 90}, false, kAsRead, kAsRead, kAsRead, kAsRead},
        ModeCase{"Mode255ChangesNothing", {255, 1, 2}, false, kAsRead, kAsRead, kAsRead, kAsRead}),
    [](const ::testing::TestParamInfo<ModeCase> &param) { return std::string(param.param.name); });

// The setter and the report, with the run loop taken as started.
class DnrSetter : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        // Lets the setter past its run wait although no run loop exists in these tests; with 0
        // here QV_ISP_SetDNRAttr would not return.
        gISPisRun.store(1);
        sim::with_state([](sim::State &s) {
            s.nr2d = test::patterned<Nr2dCfg>(1);
            // The two filters start with different enables and strengths, 0 and 4 against 1 and
            // 33, so a log line or report taken from the wrong record shows up.
            s.nr2d.bNR2DEn = 0;
            s.nr2d.u32StrengthMode = 1;
            s.nr2d.u08Str = 4;
            s.nr3d = test::patterned<Nr3dCfg>(2);
            s.nr3d.bNR3DEn = 1;
            s.nr3d.u32StrengthMode = 1;
            s.nr3d.u08Str = 33;
        });
    }
    static std::vector<std::string> sdk_calls() { return sim::own_call_names({"LogTrace"}); }
};

TEST_F(DnrSetter, ReadsBothRecordsChangesThemAndWritesBothBack) {
    const sim::State before = sim::state();
    const DNRAttr attr{3, 255, 90};
    ASSERT_EQ(QV_ISP_SetDNRAttr(&attr), 0);

    EXPECT_THAT(sdk_calls(), ElementsAre("API_ISP_GetNR2DCfg", "API_ISP_GetNR3D",
                                         "API_ISP_SetNR2DCfg", "API_ISP_SetNR3D"));
    // The 2D filter starts switched off, so its enable has to change as well; 255 / 17 gives the
    // 15.
    Nr2dCfg want2d = before.nr2d;
    want2d.bNR2DEn = 1;
    want2d.u32StrengthMode = 0;
    want2d.u08Str = 15;
    // bNR3DEn needs no line here, since the fixture already starts it at 1.
    Nr3dCfg want3d = before.nr3d;
    want3d.u32StrengthMode = 0;
    want3d.u08Str = 90;
    const sim::State after = sim::state();
    EXPECT_TRUE(test::same_bytes(after.nr2d, want2d));
    EXPECT_TRUE(test::same_bytes(after.nr3d, want3d));
    // The records are logged as read, before the change.
    EXPECT_THAT(
        test::masked_traces(),
        ElementsAre("QV_ISP_SetDNRAttr # DNRModel 3  DNR2DStrength 255  DNR3DStrength 90 \n",
                    "QV_ISP_SetDNRAttr # nr2d_cfg.bNR2DEn =  0  nr2d_cfg.u08Str = 4 \n",
                    "QV_ISP_SetDNRAttr # nr3d_cfg.bNR3DEn =  1  nr3d_cfg.u08Str = 33 \n"));

    // Reads the strength back through the report, which returns the 90 just written without
    // scaling it.
    unsigned char strength = 0;
    EXPECT_EQ(QV_ISP_Get3DCtrl(&strength), 0);
    EXPECT_EQ(strength, 90);
}

// An unknown mode is not an error: the call returns 0 and still makes all four SDK calls, and the
// 2D filter stays off as the fixture left it.
TEST_F(DnrSetter, ModeAboveThreeWritesBothRecordsBackAsRead) {
    const sim::State before = sim::state();
    const DNRAttr attr{7, 255, 90};
    ASSERT_EQ(QV_ISP_SetDNRAttr(&attr), 0);
    EXPECT_THAT(sdk_calls(), ElementsAre("API_ISP_GetNR2DCfg", "API_ISP_GetNR3D",
                                         "API_ISP_SetNR2DCfg", "API_ISP_SetNR3D"));
    const sim::State after = sim::state();
    EXPECT_TRUE(test::same_bytes(after.nr2d, before.nr2d));
    EXPECT_TRUE(test::same_bytes(after.nr3d, before.nr3d));
}

// A later mode keeps the strength an earlier one set, but hands the strength back to the SDK.
TEST_F(DnrSetter, LaterModeKeepsTheStrengthItDoesNotName) {
    // Mode 2 stores 200 with 3D strength mode 0. Mode 1 then sets the 2D strength to 170 / 17 = 10
    // and puts the 3D strength mode back to 1, leaving the 200 in place.
    const DNRAttr temporal{2, 0, 200};
    const DNRAttr spatial{1, 170, 0};
    ASSERT_EQ(QV_ISP_SetDNRAttr(&temporal), 0);
    ASSERT_EQ(QV_ISP_SetDNRAttr(&spatial), 0);
    const sim::State s = sim::state();
    EXPECT_EQ(s.nr3d.u08Str, 200);
    EXPECT_EQ(s.nr3d.u32StrengthMode, 1u);
    EXPECT_EQ(s.nr2d.u08Str, 10);
    EXPECT_EQ(s.nr2d.u32StrengthMode, 0u);
}

TEST_F(DnrSetter, NullRecordIsRefusedWithoutTouchingTheSdk) {
    EXPECT_EQ(QV_ISP_SetDNRAttr(nullptr), -1);
    EXPECT_THAT(sdk_calls(), IsEmpty());
    EXPECT_THAT(test::masked_traces(), ElementsAre("QV_ISP_SetDNRAttr # NULL == pDNRAttr\n"));
}

struct FailureCase {
    const char *name;
    const char *fn;  // the SDK call that fails with 9
    // The setter passes on the SDK's own code, which keeps these failures distinct from the -1 of
    // a null record.
    int result;
    std::vector<std::string> writes;  // the writes that still happen
    const char *trace;                // the line the failure logs
};

class DnrSetterFailure : public DnrSetter, public ::testing::WithParamInterface<FailureCase> {};

// A record that could not be read is never written; a failed write is reported, not hidden.
TEST_P(DnrSetterFailure, ReportsTheSdkResult) {
    const FailureCase &c = GetParam();
    sim::fail(c.fn, 9);
    const DNRAttr attr{3, 255, 90};
    EXPECT_EQ(QV_ISP_SetDNRAttr(&attr), c.result);
    std::vector<std::string> writes;
    // rfind with position 0 can match only at the start of the name, so this is a prefix test that
    // drops the two reads.
    for (const std::string &name : sdk_calls())
        if (name.rfind("API_ISP_Set", 0) == 0) writes.push_back(name);
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(test::masked_traces().back(), c.trace);
}

// Both reads must succeed before either write, so a failed 3D read leaves the 2D filter unwritten
// too. A failed 2D write does not stop the 3D write, and its 9 is still what the setter returns.
INSTANTIATE_TEST_SUITE_P(
    Calls, DnrSetterFailure,
    ::testing::Values(FailureCase{"Read2D",
                                  "API_ISP_GetNR2DCfg",
                                  9,
                                  {},
                                  "QV_ISP_SetDNRAttr # API_ISP_GetNR2DCfg error\n"},
                      FailureCase{"Read3D",
                                  "API_ISP_GetNR3D",
                                  9,
                                  {},
                                  "QV_ISP_SetDNRAttr # API_ISP_GetNR3D error\n"},
                      FailureCase{"Write2D",
                                  "API_ISP_SetNR2DCfg",
                                  9,
                                  {"API_ISP_SetNR2DCfg", "API_ISP_SetNR3D"},
                                  "QV_ISP_SetDNRAttr # API_ISP_SetNR2DCfg error\n"},
                      FailureCase{"Write3D",
                                  "API_ISP_SetNR3D",
                                  9,
                                  {"API_ISP_SetNR2DCfg", "API_ISP_SetNR3D"},
                                  "QV_ISP_SetDNRAttr # API_ISP_SetNR3D error\n"}),
    [](const ::testing::TestParamInfo<FailureCase> &param) {
        return std::string(param.param.name);
    });

// Until the run loop has run once the setter waits, touching nothing.
using DnrSetterWait = test::SimTest;

TEST_F(DnrSetterWait, WaitsForTheRunLoop) {
    sim::set_time_scale(20);
    const DNRAttr attr{3, 34, 50};
    // Written by the caller thread without a lock, so it may be read only after the join.
    int rc = -2;
    std::jthread caller([&] { rc = QV_ISP_SetDNRAttr(&attr); });
    // A second line shows that the setter is looping in its wait. The checks up to the store do
    // not end the test on failure: an early return would make the jthread's destructor join a
    // setter that is still waiting.
    EXPECT_TRUE(
        test::eventually([] { return sim::count_logs_containing("QV_ISP_SetDNRAttr") >= 2; }));
    EXPECT_EQ(sim::call_count("API_ISP_GetNR2DCfg"), 0u);
    for (const std::string &line : test::masked_traces())
        EXPECT_EQ(line, "QV_ISP_SetDNRAttr # gISPisRun == 0 \n");
    // Has to come before the join, as this store is what ends the setter's wait.
    gISPisRun.store(1);
    caller.join();
    EXPECT_EQ(rc, 0);
    // 34 / 17 gives 2 for the 2D filter, while the 3D strength of 50 arrives unscaled.
    EXPECT_EQ(sim::state().nr2d.u08Str, 2);
    EXPECT_EQ(sim::state().nr3d.u08Str, 50);
}

TEST_F(DnrSetter, ReportReadsTheTemporalStrengthWithoutWaiting) {
    // With this value the setter would wait; the report makes its single read at once and returns
    // the fixture's 33.
    gISPisRun.store(0);
    unsigned char strength = 0;
    EXPECT_EQ(QV_ISP_Get3DCtrl(&strength), 0);
    EXPECT_EQ(strength, 33);
    EXPECT_THAT(sdk_calls(), ElementsAre("API_ISP_GetNR3D"));
}

TEST_F(DnrSetter, ReportRefusesNullAndReportsAFailedRead) {
    EXPECT_EQ(QV_ISP_Get3DCtrl(nullptr), -1);
    EXPECT_THAT(sdk_calls(), IsEmpty());
    EXPECT_THAT(test::masked_traces(), ElementsAre("QV_ISP_Get3DCtrl # NULL == strength\n"));

    // The output byte is written only after a successful read: the SDK's 6 is returned and the
    // 0xAB stays as it was.
    sim::fail_once("API_ISP_GetNR3D", 6);
    unsigned char strength = 0xAB;
    EXPECT_EQ(QV_ISP_Get3DCtrl(&strength), 6);
    EXPECT_EQ(strength, 0xAB);
}

}  // namespace
}  // namespace ispctl
