// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// White balance: the manual-gain formula, the reference refresh, every mode, the sensor presets
// and the gain report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "colour/white_balance.h"
#include "pipeline/run_loop.h"
#include "platform/sensor_driver.h"
#include "sim/colour.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using namespace colour;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using Words = std::vector<long long>;

// ---- Policy ----

struct GainCase {
    std::uint32_t reference;
    std::uint8_t user;
    std::uint32_t gain;
};

TEST(ManualGain, ScalesTheReferenceByUserOver127Point5Truncating) {
    const GainCase cases[] = {{1000, 0, 0},      {1000, 1, 7},      {1000, 127, 996},
                              {1000, 128, 1003}, {1000, 200, 1568}, {1000, 255, 2000},
                              {0, 255, 0},       {1, 128, 1},       {65535, 255, 131070},
                              {300, 128, 301}};
    // The user value is cast to int for the message, since a std::uint8_t would be printed as a
    // character.
    for (const GainCase &c : cases)
        EXPECT_EQ(colour::manual_gain(c.reference, c.user), c.gain)
            << c.reference << " x " << int(c.user);
}

TEST(ManualGain, EachChannelUsesItsOwnReferenceAndValue) {
    // Different references and values per channel make a swap show: red 1000 * 255 / 127.5 = 2000,
    // green 2000 * 128 / 127.5 = 2007.8, cut to 2007, and blue 3000 * 0 = 0.
    const WbGains gains = manual_gains({1000, 2000, 3000}, WBAttr{1, 255, 128, 0, 0});
    EXPECT_EQ(gains.r, 2000u);
    EXPECT_EQ(gains.g, 2007u);
    EXPECT_EQ(gains.b, 0u);
}

TEST(WbMode, ActionAndPresetByMode) {
    using colour::WbAction;
    // Indexed by mode, so the order of the entries is the check itself: 0 is automatic, 1 manual,
    // 2 to 5 presets, and from 6 on the engine is only switched off.
    const WbAction expected[] = {WbAction::Automatic, WbAction::Manual,   WbAction::Preset,
                                 WbAction::Preset,    WbAction::Preset,   WbAction::Preset,
                                 WbAction::EngineOff, WbAction::EngineOff};
    for (std::uint32_t mode = 0; mode < 8; ++mode)
        EXPECT_EQ(colour::wb_action(mode), expected[mode]) << mode;
    EXPECT_EQ(colour::wb_action(0xFFFFFFFFu), WbAction::EngineOff);
    // Presets are numbered from 0, so mode 2 maps to preset 0 and mode 5 to preset 3.
    for (std::uint32_t mode = 2; mode <= 5; ++mode)
        EXPECT_EQ(colour::wb_preset_index(mode), static_cast<int>(mode) - 2);
}

// ---- The operations against the simulated engine ----

// The run loop counts as started, so the setters do not wait; the engine runs automatically
// with known gains.
class WhiteBalance : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        gISPisRun.store(1);
        set_engine(true, {1000, 800, 1200});
    }

    // Writes the simulated state directly instead of sending commands, so it adds nothing to the
    // list that commands() returns.
    static void set_engine(bool automatic, std::array<std::uint32_t, 3> gains) {
        sim::with_state([&](sim::State &s) {
            s.awb_cfg.u32Mode = automatic ? 1 : 0;
            std::copy(gains.begin(), gains.end(), s.awb_gains);
        });
    }
    static bool engine_automatic() { return sim::state().awb_cfg.u32Mode == 1; }
    static std::array<std::uint32_t, 3> engine_gains() {
        // One copy is taken so that the three gains belong to the same moment; separate calls
        // could mix two steps of a running engine.
        const sim::State s = sim::state();
        return {s.awb_gains[0], s.awb_gains[1], s.awb_gains[2]};
    }
    // The module's own stored reference, not the engine's gains. Its three values are loaded one
    // after another, so read it while no setter or report is running.
    static std::array<std::uint32_t, 3> reference() {
        return {gAwbRefGain[0].load(), gAwbRefGain[1].load(), gAwbRefGain[2].load()};
    }
    // The AWB commands sent since the journal was last cleared, each with its words.
    static std::vector<Words> commands() {
        std::vector<Words> list;
        for (const sim::Call &call : sim::journal("API_ISP_AWBSendCmd")) list.push_back(call.args);
        return list;
    }
    // The default of 128 is close to neutral: 128 / 127.5 is about 1.004, so 1000 becomes 1003.
    static int set_wb(std::uint32_t mode, std::uint8_t r = 128, std::uint8_t g = 128,
                      std::uint8_t b = 128) {
        const WBAttr attr{mode, r, g, b, 0};
        return QV_ISP_SetWBAttr(&attr);
    }
    // The words of a preset as the sensor hands them out, read without leaving a journal entry.
    static Words preset_words(int index) {
        // The result is used without a check, so ask only for a preset the sensor offers. Clearing
        // the journal drops everything recorded so far, not just this request, so this has to come
        // before the call under test.
        const auto *words = static_cast<const std::uint32_t *>(GetSensorAwbGain(index));
        sim::clear_journal();
        return {kSetGains, words[0], words[1], words[2]};
    }

    // The first word of a command is its number and the rest are its arguments, as the journal
    // records them.
    static constexpr long long kGetGains = 8, kSetGains = 7, kEnable = 1;
    static inline const Words kRead = {kGetGains, 0, 0, 0, 0};  // command 8 into a zeroed buffer
    static inline const Words kOff = {kEnable, 0};
    static inline const Words kOn = {kEnable, 1};
};

TEST_F(WhiteBalance, ManualBeforeTheEngineWasEverSeenRunningSendsZeroGains) {
    // Gains of an engine that is off are not taken as reference, so the 900s are ignored and the
    // reference stays 0. The zeros below also need the reference to be 0 when the test begins.
    set_engine(false, {900, 900, 900});
    EXPECT_EQ(set_wb(1, 200, 128, 255), 0);
    EXPECT_THAT(commands(), ElementsAre(kRead, kOff, Words{kSetGains, 0, 0, 0}));
    EXPECT_THAT(reference(), ElementsAre(0u, 0u, 0u));
    EXPECT_FALSE(engine_automatic());
}

TEST_F(WhiteBalance, ManualTwiceDerivesBothFromTheSameEngineReference) {
    EXPECT_EQ(set_wb(1, 255, 128, 0), 0);
    // From the reference 1000, 800, 1200: 255 doubles red, green is 800 * 128 / 127.5 = 803.1, cut
    // to 803, and blue times 0 is 0.
    EXPECT_THAT(commands(), ElementsAre(kRead, kOff, Words{kSetGains, 2000, 803, 0}));
    EXPECT_THAT(engine_gains(), ElementsAre(2000u, 803u, 0u));
    sim::clear_journal();

    // The engine is off now and holds the manual gains; they must not become the reference.
    EXPECT_EQ(set_wb(1, 128, 128, 128), 0);
    // 1003, 803 and 1204 come from the original reference. Had the manual gains replaced it, red
    // would be 2007, green 806 and blue 0.
    EXPECT_THAT(commands(), ElementsAre(kRead, kOff, Words{kSetGains, 1003, 803, 1204}));
    EXPECT_THAT(reference(), ElementsAre(1000u, 800u, 1200u));
}

TEST_F(WhiteBalance, SetterLogsModeReferenceAndManualGains) {
    set_wb(1, 255, 128, 0);
    const std::vector<std::string> lines = sim::trace_lines();
    // The reference is logged after its refresh: it shows the engine's present gains, and the last
    // line what was derived from them.
    EXPECT_THAT(lines,
                ElementsAre(MatchesRegex("QV_ISP_SetWBAttr [0-9]+ nWhiteBalance 1\n"),
                            MatchesRegex("QV_ISP_SetWBAttr [0-9]+ R 1000 G 800 B 1200\n"),
                            MatchesRegex("QV_ISP_SetWBAttr [0-9]+ chang to R 2000 G 803 B 0\n")));
}

TEST_F(WhiteBalance, AutomaticAfterManualTakesTheEnginesNewGainsAsReference) {
    sim::with_state([](sim::State &s) { s.scene_kelvin = 3200; });
    bring_up();  // the engine follows the scene on every ISP step
    const std::array<std::uint32_t, 3> warm = sim::awb_gains_for_kelvin(3200);
    // The engine takes up the new scene on a later step, so the test waits for the gains. The
    // manual call must not come sooner, since it stores whatever the running engine holds at that
    // moment.
    ASSERT_TRUE(test::eventually([&] { return engine_gains() == warm; }));
    ASSERT_EQ(set_wb(1, 64, 64, 64), 0);
    EXPECT_THAT(reference(), ElementsAreArray(warm));

    sim::with_state([](sim::State &s) { s.scene_kelvin = 7000; });
    sim::clear_journal();
    ASSERT_EQ(set_wb(0), 0);
    // The automatic mode switches the engine off before turning it on, unlike
    // QV_ISP_SetAutoWBctrl, which sends no off command. The read finds the engine off after the
    // manual call, so the warm reference stays until a later refresh.
    EXPECT_THAT(commands(), ElementsAre(kRead, kOff, kOn));
    EXPECT_TRUE(engine_automatic());
    const std::array<std::uint32_t, 3> cool = sim::awb_gains_for_kelvin(7000);
    ASSERT_TRUE(test::eventually([&] { return engine_gains() == cool; }));

    ASSERT_EQ(set_wb(1, 128, 128, 128), 0);
    EXPECT_THAT(reference(), ElementsAreArray(cool));
}

class WhiteBalancePreset : public WhiteBalance, public ::testing::WithParamInterface<int> {};

TEST_P(WhiteBalancePreset, SwitchesTheEngineOffAndAppliesTheSensorPreset) {
    const int mode = GetParam();
    const int index = mode - 2;
    // Fetched before the setter runs, because the helper clears the journal that is checked below.
    const Words preset = preset_words(index);
    EXPECT_EQ(set_wb(static_cast<std::uint32_t>(mode)), 0);
    EXPECT_THAT(commands(), ElementsAre(kRead, kOff, preset));
    EXPECT_FALSE(engine_automatic());
    // The setter asks for preset 0 first, whichever mode was given, and then for the one it needs.
    // For mode 2 they are the same, so a single request is enough.
    std::vector<long long> asked;
    for (const sim::Call &call : sim::journal("GetSensorAwbGain")) asked.push_back(call.args[0]);
    if (index == 0)
        EXPECT_THAT(asked, ElementsAre(0));
    else
        EXPECT_THAT(asked, ElementsAre(0, index));
}

TEST_P(WhiteBalancePreset, SensorWithoutPresetsRefusesAndLeavesTheEngineAlone) {
    // The argument is a bit mask with one bit for each preset, so 0 offers none.
    sim::set_sensor_awb_presets(0);
    EXPECT_EQ(set_wb(static_cast<std::uint32_t>(GetParam())), -1);
    EXPECT_THAT(commands(), ElementsAre(kRead));  // the reference was refreshed all the same
    EXPECT_THAT(sim::trace_lines(), Contains("not supported yet\n"));
    EXPECT_TRUE(engine_automatic());
    EXPECT_THAT(engine_gains(), ElementsAre(1000u, 800u, 1200u));
    EXPECT_THAT(reference(), ElementsAre(1000u, 800u, 1200u));
}

INSTANTIATE_TEST_SUITE_P(Modes, WhiteBalancePreset, ::testing::Values(2, 3, 4, 5));

// A sensor that offers preset 0 but not the one asked for: refused before the engine is touched.
TEST_F(WhiteBalance, MissingRequestedPresetIsRefusedBeforeTheEngineIsSwitchedOff) {
    // Only bit 0 is set, so the request for preset 0 succeeds, but mode 4 needs preset 2 and is
    // refused. Mode 2 then works on the same sensor.
    sim::set_sensor_awb_presets(0x1);
    EXPECT_EQ(set_wb(4), -1);
    EXPECT_THAT(commands(), ElementsAre(kRead));
    EXPECT_THAT(sim::trace_lines(), Contains("not supported yet\n"));
    EXPECT_TRUE(engine_automatic());
    sim::clear_journal();
    const Words preset0 = preset_words(0);
    EXPECT_EQ(set_wb(2), 0);
    EXPECT_THAT(commands(), ElementsAre(kRead, kOff, preset0));
}

TEST_F(WhiteBalance, ModesAboveFiveSwitchTheEngineOffAndSendNoGains) {
    for (std::uint32_t mode : {6u, 200u, 0xFFFFFFFFu}) {
        // Needed in each round, because the round before left the engine off and the check that it
        // gets switched off would then prove nothing.
        set_engine(true, {1000, 800, 1200});
        sim::clear_journal();
        EXPECT_EQ(set_wb(mode), 0) << mode;
        EXPECT_THAT(commands(), ElementsAre(kRead, kOff)) << mode;
        EXPECT_FALSE(engine_automatic());
        EXPECT_THAT(engine_gains(), ElementsAre(1000u, 800u, 1200u));
        EXPECT_EQ(sim::call_count("GetSensorAwbGain"), 0u);
    }
}

TEST_F(WhiteBalance, NullRecordIsRefusedWithoutACommand) {
    EXPECT_EQ(QV_ISP_SetWBAttr(nullptr), -1);
    EXPECT_THAT(commands(), IsEmpty());
    EXPECT_EQ(sim::call_count("API_ISP_GetAwbCfg"), 0u);
    EXPECT_THAT(sim::trace_lines(),
                ElementsAre(MatchesRegex("QV_ISP_SetWBAttr [0-9]+ NULL == pWBAttr\n")));
}

TEST_F(WhiteBalance, ReEnableRefreshesTheReferenceThenSwitchesAutomaticOn) {
    EXPECT_EQ(QV_ISP_SetAutoWBctrl(), 0);
    EXPECT_THAT(commands(), ElementsAre(kRead, kOn));
    EXPECT_THAT(reference(), ElementsAre(1000u, 800u, 1200u));

    // From manual gains: the reference keeps the last automatic ones.
    set_engine(false, {5, 6, 7});
    sim::clear_journal();
    EXPECT_EQ(QV_ISP_SetAutoWBctrl(), 0);
    EXPECT_THAT(commands(), ElementsAre(kRead, kOn));
    EXPECT_THAT(reference(), ElementsAre(1000u, 800u, 1200u));
    EXPECT_TRUE(engine_automatic());
}

TEST_F(WhiteBalance, ReportWhileRunningGivesModeZeroAndRefreshesTheReference) {
    // The 5 is a marker: a running engine must overwrite it with 0, while in the next test, with
    // the engine off, it has to survive.
    WBReport report{5, 0, 0, 0};
    EXPECT_EQ(QV_ISP_GetWBAttr(&report), 0);
    EXPECT_EQ(report.nWhiteBalance, 0u);
    EXPECT_EQ(report.R, 1000u);
    EXPECT_EQ(report.G, 800u);
    EXPECT_EQ(report.B, 1200u);
    EXPECT_THAT(reference(), ElementsAre(1000u, 800u, 1200u));
    EXPECT_THAT(commands(), ElementsAre(kRead));
}

TEST_F(WhiteBalance, ReportWhileOffKeepsTheCallersModeAndTheReference) {
    // Stores the reference while the engine still runs and then switches it off. The report must
    // return the engine's own gains without letting them replace that reference.
    set_wb(1, 255, 255, 255);  // reference 1000/800/1200, engine off with doubled gains
    set_engine(false, {2000, 1600, 2400});
    WBReport report{5, 0, 0, 0};
    EXPECT_EQ(QV_ISP_GetWBAttr(&report), 0);
    EXPECT_EQ(report.nWhiteBalance, 5u);
    EXPECT_EQ(report.R, 2000u);
    EXPECT_EQ(report.G, 1600u);
    EXPECT_EQ(report.B, 2400u);
    EXPECT_THAT(reference(), ElementsAre(1000u, 800u, 1200u));
}

TEST_F(WhiteBalance, ReportIntoNullIsRefusedWithoutACommand) {
    EXPECT_EQ(QV_ISP_GetWBAttr(nullptr), -1);
    // LogTrace is not left out here, so this also says that no line is logged, unlike the setter's
    // refusal of null.
    EXPECT_TRUE(sim::own_call_names().empty());
}

// The setter and the re-enable wait for the run loop; the report does not.
TEST_F(WhiteBalance, SettersWaitForTheRunLoopButTheReportDoesNot) {
    gISPisRun.store(0);
    WBReport report{};
    // Called on the test's own thread while the flag is 0, so a report that waited would hang the
    // test right here.
    EXPECT_EQ(QV_ISP_GetWBAttr(&report), 0);
    std::atomic<int> done{0};
    std::jthread caller([&] {
        set_wb(0);
        QV_ISP_SetAutoWBctrl();
        done.store(1);
    });
    // Both lines come from the wait in set_wb, since the re-enable is reached only after that
    // returns. As EXPECT does not end the test, the flag is set to 1 below even on failure, and
    // the caller can be joined.
    EXPECT_TRUE(test::eventually([] { return sim::count_logs_containing("gISPisRun == 0") >= 2; }));
    EXPECT_EQ(done.load(), 0);
    EXPECT_EQ(sim::call_count("API_ISP_AWBSendCmd"), 1u);  // the report's only
    gISPisRun.store(1);
    caller.join();
    EXPECT_EQ(done.load(), 1);
}

}  // namespace
}  // namespace ispctl
