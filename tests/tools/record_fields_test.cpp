// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A difference between two versions of a record, named by the field it falls in: a single value,
// an element of an array, a byte no field names, and the count of further differences.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ispctl-sim/camera/record_fields.h"

namespace ispctl::vcam {
namespace {

struct FieldCase {
    const char *fn;
    std::uint32_t offset;  // where the bytes start in the record
    std::vector<std::pair<std::size_t, std::uint8_t>> changes;  // (index, new byte)
    const char *named;
};

TEST(RecordDifference, NamesTheFirstDifferingFieldWithBothValues) {
    const FieldCase cases[] = {
        {"API_ISP_SetNR2DCfg", 0, {{11, 8}}, "u08Str 7 \u2192 8"},
        {"API_ISP_SetContrastCfg", 0, {{10, 94}}, "u08Table[0] 161 \u2192 94"},
        {"API_ISP_SetContrastCfg", 0, {{13, 1}, {15, 2}}, "u08Table[3] 161 \u2192 1 (and 1 more)"},
        {"API_ISP_SetContrastCfg", 0, {{4, 0}, {5, 1}}, "u32Mode 1 \u2192 256"},
        {"API_ISP_SetNR2DCfg", 0, {{9, 4}}, "byte 9: 161 \u2192 4"},
        {"QV_ISP_GetExposureAttr", 4, {{2, 9}}, "byte 6: 161 \u2192 9"},
        {"API_ISP_SetLtmCfg", 0, {{10, 1}}, "u16Mapping[1] 41377 \u2192 41217"},
    };
    for (const FieldCase &c : cases) {
        std::vector<std::uint8_t> recorded(64, 161);
        if (std::string(c.fn) == "API_ISP_SetNR2DCfg") recorded[11] = 7;
        if (std::string(c.fn) == "API_ISP_SetContrastCfg")
            recorded[4] = 1, recorded[5] = recorded[6] = recorded[7] = 0;
        std::vector<std::uint8_t> replayed = recorded;
        for (const auto &[at, value] : c.changes) replayed[at] = value;
        EXPECT_EQ(record_difference(c.fn, 0, c.offset, recorded, replayed), c.named) << c.fn;
        EXPECT_EQ(record_difference(c.fn, 0, c.offset, recorded, recorded), "") << c.fn;
    }
}

}  // namespace
}  // namespace ispctl::vcam
