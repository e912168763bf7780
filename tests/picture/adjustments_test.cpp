// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The four picture adjustments on a running module: the tables and luma target they write, the
// fields they leave alone, the values the getters report, failing SDK calls and the run wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "picture/effect_mapping.h"
#include "sim/param_file.h"
#include "tests/support/fixture.h"

namespace ispctl::picture {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using Bytes = std::vector<std::uint8_t>;
using sim::param_file::Tuning;

// Runs the contrast, saturation, sharpness and brightness setters on the simulated SDK and
// compares what they write with values worked out from the sample tuning. The three table
// adjustments share one set of tests through a record of function pointers, SDK call names and
// table readers; brightness is apart because it sends a luma target instead of tables. Each setter
// scales the values captured at bring-up and remembers the last request, which its getter reports.
// Bring-up must therefore come first, except in the last test, where a setter is started early and
// has to wait for it.
template <std::size_t N>
Bytes join(const std::uint8_t (&a)[N]) {
    return Bytes(a, a + N);
}
// Puts b directly after a, so a record with two tables can be compared as one list; the order must
// be the same for the held and the tuned tables.
template <std::size_t N>
Bytes join(const std::uint8_t (&a)[N], const std::uint8_t (&b)[N]) {
    Bytes out(a, a + N);
    out.insert(out.end(), b, b + N);
    return out;
}

// Every test runs against the module brought up on the sample parameter file.
class Adjustments : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        // Must follow the base SetUp. It starts the run loop, without which each setter would
        // wait, and captures the tuned tables that later calls scale.
        bring_up();
    }
    // Loaded separately from the module, so the expectations do not depend on what the module or
    // the SDK currently holds.
    const Tuning tuned_ = sim::param_file::sample_tuning();
};

// ---- The three table adjustments ----

struct TableAdjustment {
    // One row per adjustment. The tests reach the module only through these members, so a new
    // table adjustment needs a row and no new test body.
    const char *name;
    int (*set)(unsigned);
    int (*get)(unsigned *, unsigned *);
    // The names serve both to make the call fail and to count it in the journal, so they must
    // match the SDK functions the adjustment really uses.
    const char *sdk_read, *sdk_write;
    PreMap premap;
    Bytes (*held)(const sim::State &);  // the SDK's tables now, the APC's first table first
    Bytes (*tuned)(const Tuning &);     // the same tables as the parameter file tuned them
};

class TableAdjustments : public Adjustments, public ::testing::WithParamInterface<TableAdjustment> {
protected:
    const TableAdjustment &adj() const { return GetParam(); }
    Bytes held() const { return adj().held(sim::state()); }
    // Starts from the tuned tables, not the held ones, and uses map_effect itself. The comparison
    // therefore proves which baseline, value and premap the setter used, not the arithmetic of the
    // mapping.
    Bytes expected(unsigned value) const {
        Bytes out = adj().tuned(tuned_);
        for (std::uint8_t &b : out) b = map_effect(value, b, adj().premap);
        return out;
    }
    std::pair<unsigned, unsigned> report(int rc = 0) const {
        // 77 is not a value these tests set or a mode they expect, so finding it afterwards means
        // the getter did not write that output.
        unsigned mode = 77, value = 77;
        EXPECT_EQ(adj().get(&mode, &value), rc);
        return {mode, value};
    }
};

// Each call rescales the tuned tables afresh, so 128 after any other value restores them.
TEST_P(TableAdjustments, RescaleTheTunedTablesWithoutCompounding) {
    // 128 has to stay last: the check after the loop compares with the tuned tables directly,
    // without map_effect, and so also proves that 128 changes nothing.
    for (unsigned value : {200u, 64u, 0u, 255u, 129u, 128u}) {
        ASSERT_EQ(adj().set(value), 0);
        EXPECT_EQ(held(), expected(value)) << "value " << value;
    }
    EXPECT_EQ(held(), adj().tuned(tuned_));
}

TEST_P(TableAdjustments, GetterReportsTableModeAndTheLow8BitsOfTheLastValue) {
    struct Case {
        unsigned set, reported;
    };
    // 300 is reported as 300 - 256 = 44 and 256 as 0. The mode stays 1 for each value, including
    // 128, which leaves the tables as tuned.
    for (const Case c : {Case{200, 200}, Case{0, 0}, Case{300, 44}, Case{256, 0}, Case{255, 255}}) {
        ASSERT_EQ(adj().set(c.set), 0);
        EXPECT_EQ(report(), std::make_pair(1u, c.reported)) << "set " << c.set;
    }
}

TEST_P(TableAdjustments, FailedReadReturnsItsCodeAndWritesNothing) {
    // A first successful call gives the tables and the remembered value a state that differs from
    // the tuned one, so an unwanted reset would show as well as an unwanted write.
    ASSERT_EQ(adj().set(200), 0);
    // Counted after the first call, which has already written once; only a further write would
    // change the number.
    const std::size_t writes = sim::call_count(adj().sdk_write);
    // Fails a single read. The getter used by report() makes the same SDK read and has to succeed
    // further down.
    sim::fail_once(adj().sdk_read, 7);
    EXPECT_EQ(adj().set(50), 7);
    EXPECT_EQ(sim::call_count(adj().sdk_write), writes);
    EXPECT_EQ(held(), expected(200));
    EXPECT_EQ(report(), std::make_pair(1u, 200u)) << "the remembered value is left as it was";
}

// After a failed write the getter and the SDK disagree: the tables are still as tuned while 50 is
// reported. The getter gives the last value asked for, not proof that it took effect.
TEST_P(TableAdjustments, FailedWriteReturnsItsCodeAndStillRemembersTheValue) {
    sim::fail_once(adj().sdk_write, 9);
    EXPECT_EQ(adj().set(50), 9);
    EXPECT_EQ(held(), adj().tuned(tuned_));
    EXPECT_EQ(report(), std::make_pair(1u, 50u));
}

TEST_P(TableAdjustments, GetterWithAFailedReadLeavesBothOutputs) {
    sim::fail_once(adj().sdk_read, 6);
    EXPECT_EQ(report(6), std::make_pair(77u, 77u));
}

TEST_P(TableAdjustments, GetterRefusesANullOutputWithoutAskingTheSdk) {
    const std::size_t reads = sim::call_count(adj().sdk_read);
    // Passed as the valid output beside each null, to show that the other output is not filled in
    // before the refusal.
    unsigned untouched = 77;
    EXPECT_EQ(adj().get(nullptr, &untouched), -1);
    EXPECT_EQ(adj().get(&untouched, nullptr), -1);
    EXPECT_EQ(adj().get(nullptr, nullptr), -1);
    EXPECT_EQ(untouched, 77u);
    EXPECT_EQ(sim::call_count(adj().sdk_read), reads);
}

// Sharpness differs from the other two in both respects: it rescales two tables in one record, and
// its values go through sharpness_premap instead of same_value.
INSTANTIATE_TEST_SUITE_P(
    Each, TableAdjustments,
    ::testing::Values(
        TableAdjustment{"Contrast", QV_ISP_SetContrastAttr, QV_Isp_GetContrast,
                        "API_ISP_GetContrastCfg", "API_ISP_SetContrastCfg", same_value,
                        [](const sim::State &s) { return join(s.contrast.u08Table); },
                        [](const Tuning &tuning) { return join(tuning.contrast.u08Table); }},
        TableAdjustment{"Saturation", QV_ISP_SetSaturationAttr, QV_Isp_GetSaturation,
                        "API_ISP_GetSaturation", "API_ISP_SetSaturation", same_value,
                        [](const sim::State &s) { return join(s.saturation.u08Table); },
                        [](const Tuning &tuning) { return join(tuning.saturation.u08Table); }},
        TableAdjustment{"Sharpness", QV_ISP_SetSharpnessAttr, QV_Isp_GetSharpeness,
                        "API_ISP_GetApcCfg", "API_ISP_SetApcCfg", sharpness_premap,
                        [](const sim::State &s) { return join(s.apc.u08Table1, s.apc.u08Table2); },
                        [](const Tuning &tuning) {
                            return join(tuning.apc.u08Table1, tuning.apc.u08Table2);
                        }}),
    [](const ::testing::TestParamInfo<TableAdjustment> &param) { return param.param.name; });

// ---- What each record keeps: only the mode, byte 9 of contrast and the tables change ----

template <class Record>
void fill_pattern(Record &record) {
    auto *bytes = reinterpret_cast<std::uint8_t *>(&record);
    // Because 5 has no common factor with 256, the bytes do not repeat within the first 256, so a
    // shifted copy shows as well as an overwritten byte. Byte 9, for example, is 9 * 5 + 3 = 48.
    for (std::size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<std::uint8_t>(i * 5 + 3);
}

// Compares two records byte by byte outside the given byte ranges [begin, end).
template <class Record>
void expect_same_outside(const Record &got, const Record &before,
                         std::initializer_list<std::pair<std::size_t, std::size_t>> changed) {
    // Reading raw bytes covers unnamed fields and gaps that a comparison by member would miss.
    const auto *g = reinterpret_cast<const std::uint8_t *>(&got);
    const auto *b = reinterpret_cast<const std::uint8_t *>(&before);
    for (std::size_t i = 0; i < sizeof got; ++i) {
        bool inside = false;
        for (const auto &range : changed) inside = inside || (i >= range.first && i < range.second);
        if (!inside) {
            EXPECT_EQ(g[i], b[i]) << "byte " << i;
        }
    }
}

TEST_F(Adjustments, ContrastSelectsTableModeAndSetsByte9) {
    ContrastCfg before{};
    fill_pattern(before);
    // Replaces the record after bring-up, so the setter reads the pattern and any byte it fails to
    // carry over differs.
    sim::with_state([&](sim::State &s) { s.contrast = before; });
    ASSERT_EQ(QV_ISP_SetContrastAttr(200), 0);
    const ContrastCfg got = sim::state().contrast;
    EXPECT_EQ(got.u32Mode, 1u);
    EXPECT_EQ(got.u08Byte9, 128);
    // Bytes 4 to 7 are the mode, and 9 to 21 are byte 9 followed by the table. Byte 8 lies between
    // them and must keep its 43.
    expect_same_outside(got, before, {{4, 8}, {9, 22}});
}

TEST_F(Adjustments, SaturationSelectsTableModeAndKeepsTheRest) {
    SaturationCfg before{};
    fill_pattern(before);
    sim::with_state([&](sim::State &s) { s.saturation = before; });
    ASSERT_EQ(QV_ISP_SetSaturationAttr(200), 0);
    const SaturationCfg got = sim::state().saturation;
    EXPECT_EQ(got.u32Mode, 1u);
    // The mode is in bytes 0 to 3 and the table in 7 to 18, so bytes 4 to 6 are checked as kept.
    expect_same_outside(got, before, {{0, 4}, {7, 19}});
}

TEST_F(Adjustments, SharpnessSelectsTableModeAndKeepsTheRest) {
    ApcCfg before{};
    fill_pattern(before);
    sim::with_state([&](sim::State &s) { s.apc = before; });
    ASSERT_EQ(QV_ISP_SetSharpnessAttr(200), 0);
    const ApcCfg got = sim::state().apc;
    EXPECT_EQ(got.u32Mode, 1u);
    // The mode takes bytes 32 to 35 and the two tables together 72 to 95; what lies before,
    // between and after must be unchanged.
    expect_same_outside(got, before, {{32, 36}, {72, 96}});
}

// ---- Brightness ----

struct BrightnessCase {
    unsigned value;
    long long target;  // from the file's luma reference 60
    unsigned reported;
};

class Brightness : public Adjustments, public ::testing::WithParamInterface<BrightnessCase> {};

TEST_P(Brightness, SendsTheScaledLumaReferenceAsAeCommand4) {
    const BrightnessCase &c = GetParam();
    ASSERT_EQ(QV_ISP_SetBrightAttr(c.value), 0);
    // Exactly one command may be in the journal, so bring-up must not have left one there and the
    // setter must not repeat its own.
    const std::vector<sim::Call> sent = sim::journal("API_ISP_AESendCmd");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0].args, ElementsAre(4, c.target));
    unsigned reported = 77;
    EXPECT_EQ(QV_Isp_GetBrightness(&reported), 0);
    EXPECT_EQ(reported, c.reported);
}

// 128 keeps the reference 60 and 64 halves it to 30. Above 128 it is not a plain proportion: 255
// gives 124, where 60 * 255 / 128 would give 119. The target uses the full value but the report
// keeps only 8 bits, so 300 sends 145 and reports 44.
INSTANTIATE_TEST_SUITE_P(Values, Brightness,
                         ::testing::Values(BrightnessCase{0, 0, 0}, BrightnessCase{64, 30, 64},
                                           BrightnessCase{128, 60, 128},
                                           BrightnessCase{129, 61, 129},
                                           BrightnessCase{255, 124, 255},
                                           BrightnessCase{256, 124, 0},
                                           BrightnessCase{300, 145, 44}));

TEST_F(Adjustments, BrightnessCommandFailureIsReturnedAndTheValueStillRemembered) {
    sim::fail_once("API_ISP_AESendCmd", 5);
    EXPECT_EQ(QV_ISP_SetBrightAttr(90), 5);
    unsigned reported = 77;
    EXPECT_EQ(QV_Isp_GetBrightness(&reported), 0);
    EXPECT_EQ(reported, 90u);
}

TEST_F(Adjustments, BrightnessGetterAcceptsNullAndAsksNoOne) {
    // Drops the calls made during bring-up, so the empty list below speaks for the getter alone.
    // Unlike the table getters, this one returns 0 for a null output.
    sim::clear_journal();
    EXPECT_EQ(QV_Isp_GetBrightness(nullptr), 0);
    EXPECT_THAT(sim::own_call_names(), ElementsAre());
}

// ---- The run wait ----

// Before the run loop has run, a setter only waits and logs; then it applies the value to the
// baseline bring-up captured.
TEST(AdjustmentRunWait, SetterWaitsForTheRunLoopThenApplies) {
    // Uses no fixture, because Adjustments would bring the module up before the setter could be
    // seen waiting; the simulator is reset by hand instead.
    sim::reset();
    sim::set_picture_size(1920, 1080);
    int rc = -2;
    std::jthread setter([&] { rc = QV_ISP_SetSharpnessAttr(255); });
    // The test goes on even if this fails, since only the QV_ISP_Init below releases the setter.
    // Returning here would make the jthread's destructor wait for it without end.
    EXPECT_TRUE(test::eventually([] { return sim::count_logs_containing("gISPisRun == 0") >= 2; }));
    EXPECT_EQ(sim::call_count("API_ISP_GetApcCfg"), 0u);

    int init_rc = -1;
    test::capture_stdout([&] { init_rc = QV_ISP_Init(); });
    // The join must come after initialisation, which lets the setter finish, and before rc is
    // read, which the setter's thread writes.
    setter.join();
    EXPECT_EQ(init_rc, 0);
    EXPECT_EQ(rc, 0);
    const Tuning tuned = sim::param_file::sample_tuning();
    EXPECT_EQ(sim::state().apc.u08Table1[0],
              map_effect(255, tuned.apc.u08Table1[0], sharpness_premap));
    std::size_t waits = 0;
    for (const std::string &line : sim::trace_lines()) {
        // Initialisation logs lines of its own, so only those about the run flag are checked and
        // counted.
        if (line.find("gISPisRun") == std::string::npos) continue;
        EXPECT_THAT(line, MatchesRegex("QV_ISP_SetSharpnessAttr [0-9]+ gISPisRun == 0 \n"));
        ++waits;
    }
    EXPECT_GE(waits, 2u);
    // Shut down only after the setter has been joined, so no call is still using the module.
    QV_ISP_Exit();
}

}  // namespace
}  // namespace ispctl::picture
