// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Backlight compensation: the metering-reset and level command sequences with their log lines,
// the read-back bands, the lowered luma target, and failing reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pipeline/run_loop.h"
#include "tests/exposure/transcript.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The setters wait until gISPisRun is nonzero. No run loop is started here, so without the store
// in SetUp the first QV_ISP_SetBLCAttr call would not return. The store comes after the base SetUp
// so that nothing done there can undo it.
class Backlight : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        gISPisRun.store(1);
    }
    static void set_metering(std::uint8_t mode, std::uint8_t level = 0) {
        sim::with_state([&](sim::State &s) {
            s.ae_cfg.u08MeteringMode = mode;
            s.ae_cfg.u08MeteringLevel = level;
        });
    }
};

// One request together with the metering mode in force when it arrives. That mode matters because
// mode 3 makes the setter send a reset before it does anything else.
struct BlcCase {
    const char *name;
    std::uint8_t metering_mode;  // before the call
    BLCAttr attr;
    std::vector<std::string> expected;  // after the input and metering log lines
};

class BacklightSequence : public Backlight, public ::testing::WithParamInterface<BlcCase> {};

TEST_P(BacklightSequence, SendsTheMeteringCommandsInOrder) {
    const BlcCase &c = GetParam();
    set_metering(c.metering_mode);
    ASSERT_EQ(QV_ISP_SetBLCAttr(&c.attr), 0);
    // These three lines open the sequence in each case and are built from the case's own numbers.
    // The whole transcript is compared, so an extra, missing or reordered command fails the test.
    std::vector<std::string> expected = {"QV_ISP_SetBLCAttr: nBacklightControl " +
                                             std::to_string(c.attr.nBacklightControl) +
                                             " nBackLight " + std::to_string(c.attr.nBackLight),
                                         "API_ISP_GetAeCfg()",
                                         "QV_ISP_SetBLCAttr: ae_cfg.u08MeteringMode " +
                                             std::to_string(c.metering_mode)};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_THAT(test::transcript(), ElementsAreArray(expected));
}

const std::string kMode0 = "QV_ISP_SetBLCAttr: ctrlMode 0";
// The setter reads the configuration once, at the start. This line therefore still says 3 after
// the reset command has already put the metering mode to 0.
const std::string kMeteringWas3 = "QV_ISP_SetBLCAttr: ae_cfg.u08MeteringMode 3";

// The control mode is nBackLight + 1 while nBacklightControl is nonzero, as 9 shows in Level3.
// Command 14 selects the metering mode and command 15 carries 7, 3 or 0 for levels 0, 1 and 2. A
// level past 2 counts as off, so {5, 9} takes the same path as {0, 1}. Off sends its own (14,0)
// only when the mode read was 3, which is why that command appears twice there.
INSTANTIATE_TEST_SUITE_P(
    Cases, BacklightSequence,
    ::testing::Values(
        BlcCase{"Level1",
                0,
                {1, 0},
                {"QV_ISP_SetBLCAttr: ctrlMode 1", "API_ISP_AESendCmd(14,3)",
                 "QV_ISP_SetBLCAttr: FHEN_BL_CTRL_LEVEL1", "API_ISP_AESendCmd(15,7)"}},
        BlcCase{"Level2",
                0,
                {1, 1},
                {"QV_ISP_SetBLCAttr: ctrlMode 2", "API_ISP_AESendCmd(14,3)",
                 "QV_ISP_SetBLCAttr: FHEN_BL_CTRL_LEVEL2", "API_ISP_AESendCmd(15,3)"}},
        BlcCase{"Level3",
                0,
                {9, 2},
                {"QV_ISP_SetBLCAttr: ctrlMode 3", "API_ISP_AESendCmd(14,3)",
                 "QV_ISP_SetBLCAttr: FHEN_BL_CTRL_LEVEL3", "API_ISP_AESendCmd(15,0)"}},
        BlcCase{"OnWhileInBacklightMetering",
                3,
                {1, 2},
                {"API_ISP_AESendCmd(14,0)", "QV_ISP_SetBLCAttr: ctrlMode 3",
                 "API_ISP_AESendCmd(14,3)", "QV_ISP_SetBLCAttr: FHEN_BL_CTRL_LEVEL3",
                 "API_ISP_AESendCmd(15,0)"}},
        BlcCase{"OffInOtherMetering",
                1,
                {0, 2},
                {kMode0, "QV_ISP_SetBLCAttr: ae_cfg.u08MeteringMode 1"}},
        BlcCase{"OffInBacklightMetering",
                3,
                {0, 1},
                {"API_ISP_AESendCmd(14,0)", kMode0, kMeteringWas3, "API_ISP_AESendCmd(14,0)"}},
        BlcCase{"LevelOutOfRangeIsOff",
                3,
                {5, 9},
                {"API_ISP_AESendCmd(14,0)", kMode0, kMeteringWas3, "API_ISP_AESendCmd(14,0)"}}),
    [](const auto &param) { return std::string(param.param.name); });

// The AE configuration could not be read: the metering mode is taken as backlight metering, so
// that off really ends up off.
TEST_F(Backlight, FailedReadStillLeavesTheRequestedMetering) {
    set_metering(3, 4);
    sim::fail("API_ISP_GetAeCfg", 6, 1, 2);
    const BLCAttr off{0, 0};
    // The setter logs the failed read and still returns 0, unlike the getter and AdjIspLumaref,
    // which hand the read's code back.
    ASSERT_EQ(QV_ISP_SetBLCAttr(&off), 0);
    EXPECT_THAT(test::ae_commands(), ElementsAre(std::pair{14LL, 0LL}, std::pair{14LL, 0LL}));
    EXPECT_EQ(sim::count_logs_containing("API_ISP_GetAeCfg failed (6)"), 1u);
    sim::clear_journal();
    const BLCAttr on{1, 1};
    ASSERT_EQ(QV_ISP_SetBLCAttr(&on), 0);
    // Off has just left metering mode 0, so a good read would give no leading reset. The (14,0)
    // comes from a failed read being taken as mode 3.
    EXPECT_THAT(test::ae_commands(),
                ElementsAre(std::pair{14LL, 0LL}, std::pair{14LL, 3LL}, std::pair{15LL, 3LL}));
}

TEST_F(Backlight, NullRequestSendsNothing) {
    EXPECT_EQ(QV_ISP_SetBLCAttr(nullptr), -1);
    EXPECT_THAT(test::transcript(), ElementsAre("QV_ISP_SetBLCAttr: NULL == pBLCAttr"));
}

// Outside metering mode 3 the answer is 0 whatever the level. Within it, levels 0 and 3 report 1,
// 4 and 5 report 2, and 6 and above report 3; the cases sit on both sides of each step.
TEST_F(Backlight, GetterReportsBands) {
    struct Case {
        std::uint8_t mode, level;
        unsigned reported;
    };
    for (const Case c :
         {Case{0, 7, 0}, Case{1, 0, 0}, Case{2, 6, 0}, Case{3, 0, 1}, Case{3, 3, 1}, Case{3, 4, 2},
          Case{3, 5, 2}, Case{3, 6, 3}, Case{3, 7, 3}, Case{3, 255, 3}}) {
        set_metering(c.mode, c.level);
        unsigned mode = 99;
        ASSERT_EQ(QV_ISP_GetBLCAttr(&mode), 0);
        EXPECT_EQ(mode, c.reported) << int(c.mode) << "/" << int(c.level);
    }
}

// The simulated SDK maps the level command onto a metering level; whatever it does, what the
// getter reads back after a set is the control mode that was set.
TEST_F(Backlight, GetterReadsBackWhatTheSetterApplied) {
    // Traced for {1, 1}: the setter sends 3, the simulator stores level 7 - 3 = 4, and the
    // getter's band for 4 is 2, which is nBackLight + 1. Off comes last so that it has an active
    // mode 3 to clear.
    for (const BLCAttr attr : {BLCAttr{1, 0}, BLCAttr{1, 1}, BLCAttr{1, 2}, BLCAttr{0, 0}}) {
        ASSERT_EQ(QV_ISP_SetBLCAttr(&attr), 0);
        unsigned mode = 99;
        ASSERT_EQ(QV_ISP_GetBLCAttr(&mode), 0);
        EXPECT_EQ(mode, attr.nBacklightControl ? attr.nBackLight + 1u : 0u);
    }
}

TEST_F(Backlight, GetterFailuresTouchNothing) {
    set_metering(3, 7);
    EXPECT_EQ(QV_ISP_GetBLCAttr(nullptr), -1);
    // The null pointer is refused before the SDK is asked for anything.
    EXPECT_THAT(sim::own_call_names(), IsEmpty());
    sim::fail_once("API_ISP_GetAeCfg", 8);
    unsigned mode = 99;
    EXPECT_EQ(QV_ISP_GetBLCAttr(&mode), 8);
    // The 99 set beforehand must survive: on a failed read the caller's variable is not written.
    EXPECT_EQ(mode, 99u);
}

TEST_F(Backlight, LumaTargetGoesFifteenBelowTheReference) {
    struct Case {
        std::uint8_t ref;
        long long sent;
    };
    // The subtraction stops at 0. For a reference of 14, plain 8-bit arithmetic would wrap to 255
    // and ask for the brightest target instead of the darkest.
    for (const Case c : {Case{100, 85}, Case{15, 0}, Case{14, 0}, Case{0, 0}, Case{255, 240}}) {
        sim::with_state([&](sim::State &s) { s.ae_cfg.u08LumaRef = c.ref; });
        sim::clear_journal();
        ASSERT_EQ(AdjIspLumaref(), 0);
        EXPECT_THAT(test::ae_commands(), ElementsAre(std::pair{4LL, c.sent})) << int(c.ref);
    }
    // The simulated AE loop takes it as its new target.
    EXPECT_EQ(sim::state().ae_cfg.u08LumaRef, 240);
}

// With no reference to subtract from, no command goes out and the engine keeps its present target.
TEST_F(Backlight, LumaTargetUnchangedWhenTheConfigurationCannotBeRead) {
    sim::fail_once("API_ISP_GetAeCfg", 3);
    EXPECT_EQ(AdjIspLumaref(), 3);
    EXPECT_THAT(test::ae_commands(), IsEmpty());
}

}  // namespace
}  // namespace ispctl
