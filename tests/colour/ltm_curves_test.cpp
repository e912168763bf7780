// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The five built-in tone curves: the listed rows exactly, the encoding, and the shape of each
// curve (plateau, knee, fall, crossing below 4096, minimum, rise to the end).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "colour/wdr.h"
#include "ispctl/ispctl.h"

namespace ispctl {
namespace {

// The sample points crowd together towards the end, 64 apart at first and 8 apart from 224 on,
// because that is where the curves bend and drop. Each position pairs with the same position in a
// case's rows, so the two arrays must change together.
constexpr int kRowIndex[12] = {0, 64, 128, 160, 176, 192, 208, 224, 232, 240, 248, 255};

struct CurveCase {
    const char *name;
    const unsigned short *table;
    std::uint16_t rows[12];                   // raw entries at kRowIndex
    // Bounds on the undecoded entries, both inclusive, unlike the minimum below, which is a
    // decoded value.
    std::uint16_t plateau_low, plateau_high;  // raw range over indices 0..63
    // In the first table entry 0 is 0x2531, 1329 x 4 = 5316, and entry 160 is 0x252F, 5308. That
    // is exactly 8 lower and still plateau, so the knee is 161.
    int knee;                                 // first index more than 8 below entry 0
    // In the first table index 232 holds 0x2409, 1033 x 4 = 4132, and index 240 holds 0x17E9, 2025
    // x 2 = 4050, so the crossing lies between these two listed rows.
    int first_below_4096;
    unsigned minimum;
    int minimum_index;
};

// The order matters: PlateauRisesFromTableToTable compares each case with the one before it.
const CurveCase kCurves[] = {
    {"sLtmMapping00",
     sLtmMapping00,
     {0x2531, 0x2530, 0x2530, 0x252F, 0x2527, 0x250C, 0x24C1, 0x243A, 0x2409, 0x17E9, 0x17ED,
      0x17FD},
     0x2530,
     0x2531,
     161,
     235,
     4044,
     242},
    {"sLtmMapping01",
     sLtmMapping01,
     {0x25B2, 0x25B1, 0x25B0, 0x25AA, 0x2594, 0x2553, 0x24D1, 0x2439, 0x2409, 0x17E9, 0x17EC,
      0x17FD},
     0x25B1,
     0x25B2,
     139,
     235,
     4044,
     242},
    {"sLtmMapping02",
     sLtmMapping02,
     {0x268C, 0x268C, 0x2685, 0x2636, 0x25BE, 0x2527, 0x249D, 0x2436, 0x240F, 0x17DF, 0x17AF,
      0x17C6},
     0x268C,
     0x268D,
     118,
     236,
     3916,
     251},
    {"sLtmMapping03",
     sLtmMapping03,
     {0x270B, 0x270C, 0x270A, 0x26FC, 0x26D4, 0x265D, 0x257F, 0x2483, 0x2426, 0x17D7, 0x17A4,
      0x17C8},
     0x270B,
     0x270C,
     141,
     237,
     3908,
     250},
    {"sLtmMapping04",
     sLtmMapping04,
     {0x271A, 0x271A, 0x2717, 0x26FA, 0x26AE, 0x2607, 0x251D, 0x244D, 0x240F, 0x17E6, 0x17E8,
      0x17FC},
     0x2719,
     0x271A,
     127,
     236,
     4034,
     243},
};

// Distances between entries mean something only after decoding: 0x2409 and 0x17E9 are 3104 apart
// as raw numbers but only 82 apart as values (4132 and 4050).
unsigned value(const unsigned short *table, int i) { return colour::ltm_entry_value(table[i]); }

class LtmCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P(LtmCurve, ListedRowsAreExact) {
    const CurveCase &c = GetParam();
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(c.table[kRowIndex[row]], c.rows[row]) << "index " << kRowIndex[row];
}

// Exponent 2 from 4096 on, exponent 1 below; the one exception is 0x1800 (2048 x 2) in the fifth.
TEST_P(LtmCurve, EntriesUseTheExponentOfTheirValue) {
    const CurveCase &c = GetParam();
    for (int i = 0; i < 256; ++i) {
        // Both the table and the entry must match, so 0x1800 in another table would still fail:
        // its exponent is 1 while its value, 4096, calls for 2.
        if (c.table == sLtmMapping04 && c.table[i] == 0x1800) continue;
        const unsigned exponent = c.table[i] >> 12;
        EXPECT_EQ(exponent, value(c.table, i) >= 4096 ? 2u : 1u) << "index " << i;
    }
}

TEST_P(LtmCurve, PlateauStaysInItsRangeUpToTheKnee) {
    const CurveCase &c = GetParam();
    for (int i = 0; i < 64; ++i) {
        EXPECT_GE(c.table[i], c.plateau_low) << "index " << i;
        EXPECT_LE(c.table[i], c.plateau_high) << "index " << i;
    }
    const int first = static_cast<int>(value(c.table, 0));
    for (int i = 0; i < c.knee; ++i)
        EXPECT_LE(std::abs(static_cast<int>(value(c.table, i)) - first), 8) << "index " << i;
    // The 8 is added on the left rather than subtracted on the right, which keeps the unsigned
    // arithmetic from wrapping. With the loop above, this pins the knee to exactly one index.
    EXPECT_LT(value(c.table, c.knee) + 8, value(c.table, 0)) << "the knee";
}

TEST_P(LtmCurve, FallsFromTheKneeThroughThe4096LineToItsMinimumThenRises) {
    const CurveCase &c = GetParam();
    // Equal neighbours are accepted here and in the rise, since flat stretches are part of the
    // curves. The last pass compares the minimum with the entry before it.
    for (int i = c.knee; i < c.minimum_index; ++i)
        EXPECT_LE(value(c.table, i + 1), value(c.table, i)) << "rises at " << i;
    for (int i = c.minimum_index; i < 255; ++i)
        EXPECT_GE(value(c.table, i + 1), value(c.table, i)) << "falls at " << i;
    // Everything before the crossing is at least 4096 and the crossing itself is below, so an
    // index one too early or too late fails.
    for (int i = 0; i < c.first_below_4096; ++i)
        EXPECT_GE(value(c.table, i), 4096u) << "index " << i;
    EXPECT_LT(value(c.table, c.first_below_4096), 4096u);
    for (int i = 0; i < 256; ++i) {
        // The minimum is skipped because the comparison is strict: no other index may share its
        // value.
        if (i == c.minimum_index) continue;
        EXPECT_GT(value(c.table, i), c.minimum) << "index " << i;
    }
    EXPECT_EQ(value(c.table, c.minimum_index), c.minimum);
}

// Smooth: from one index to the next the slope changes by little, the steepest fall included.
TEST_P(LtmCurve, IsSmooth) {
    const CurveCase &c = GetParam();
    // The ends are left out because each pass reads both neighbours, i - 1 and i + 1.
    for (int i = 1; i < 255; ++i) {
        const int before =
            static_cast<int>(value(c.table, i)) - static_cast<int>(value(c.table, i - 1));
        const int after =
            static_cast<int>(value(c.table, i + 1)) - static_cast<int>(value(c.table, i));
        // Limits the change between two successive steps: a step of -40 may be followed by one
        // from -56 to -24.
        EXPECT_LE(std::abs(after - before), 16) << "index " << i;
        EXPECT_LE(std::abs(after), 96) << "index " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, LtmCurve, ::testing::ValuesIn(kCurves),
                         [](const ::testing::TestParamInfo<CurveCase> &param) {
                             // The table name becomes the test's suffix, so it must be unique and
                             // a valid identifier part.
                             return std::string(param.param.name);
                         });

TEST(LtmCurves, PlateauRisesFromTableToTable) {
    for (std::size_t k = 1; k < std::size(kCurves); ++k)
        EXPECT_GT(value(kCurves[k].table, 0), value(kCurves[k - 1].table, 0)) << kCurves[k].name;
}

TEST(LtmCurves, OnlyTheFifthHoldsTheOneEntry0x1800) {
    int count = 0;
    for (const CurveCase &c : kCurves)
        for (int i = 0; i < 256; ++i)
            if (c.table[i] == 0x1800) {
                ++count;
                EXPECT_EQ(c.table, sLtmMapping04) << c.name << " index " << i;
                EXPECT_EQ(value(c.table, i), 4096u);
            }
    // The checks inside the loop also pass when nothing matches; the count is what requires the
    // entry to exist, and only once.
    EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace ispctl
