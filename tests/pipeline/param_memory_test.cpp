// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The ISP parameter memory utilities: the masked word write and the integration-time patch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

using ParamMemory = test::SimTest;

// Each test seeds the simulator's parameter memory, its state or a one-time fault, calls the
// module, then compares the return code with the words and log lines left behind. The masked write
// rounds its offset down to a multiple of 4, merges the data under the mask and stores the whole
// word. Its bounds are checked by a table of memory sizes and offsets. The frame-height patch is
// checked through word 56 alone, its inputs coming from the simulated VI attributes.
TEST_F(ParamMemory, MaskedWriteChangesOnlyTheMaskedBitsOfTheAlignedWord) {
    sim::set_param_word(56, 0xabcd0000u);
    EXPECT_EQ(FHEX_SetIspParamByMask(57, 0x1234, 0xffff), 0);
    EXPECT_EQ(sim::param_word(56), 0xabcd1234u);
    EXPECT_EQ(sim::param_word(60), 0u);
    // The address logged is the offset as passed, not the aligned one.
    EXPECT_THAT(sim::trace_lines(), ElementsAre(MatchesRegex(
                                        "\nFHEX_SetIspParamByMask [0-9]+: SetIspReg\\(ByMask\\): "
                                        "Addr 0x00000039,0xabcd0000->0xabcd1234, aimdata 4660\n")));
}

TEST_F(ParamMemory, DataBitsOutsideTheMaskAreIgnored) {
    sim::set_param_word(8, 0x0f0f0f0fu);
    // The mask clears the old bits and admits the new: 0x0f0f0f0f keeps 0x0f000f0f, the data adds
    // 0x00ff00f0, and together they give 0x0fff0fff.
    EXPECT_EQ(FHEX_SetIspParamByMask(8, 0xffffffffu, 0x00ff00f0u), 0);
    EXPECT_EQ(sim::param_word(8), 0x0fff0fffu);
}

struct BoundCase {
    unsigned param_size;
    unsigned offset;
    bool written;
};

class ParamMemoryBounds : public test::SimTest, public ::testing::WithParamInterface<BoundCase> {};

// A word that does not lie wholly inside the parameter memory is refused, and nothing is written.
TEST_P(ParamMemoryBounds, WritesOnlyWordsInsideTheMemory) {
    const BoundCase &c = GetParam();
    sim::with_state([&](sim::State &s) { s.param_size = c.param_size; });
    const int rc = FHEX_SetIspParamByMask(c.offset, 0x5a5a5a5au, 0xffffffffu);
    EXPECT_EQ(rc, c.written ? 0 : -1);
    if (c.written) {
        // The write lands on the aligned word, so offset 8191 is read back at 8188 and 99 at 96.
        EXPECT_EQ(sim::param_word(c.offset & ~3u), 0x5a5a5a5au);
    } else {
        // The sweep covers the simulator's whole memory, not just param_size bytes, so a write
        // past the reported size shows too.
        for (unsigned offset = 0; offset < sim::kParamMemSize; offset += 4)
            ASSERT_EQ(sim::param_word(offset), 0u) << offset;
        EXPECT_EQ(sim::count_logs_containing("outside the ISP parameter memory"), 1u);
    }
}

// The aligned word's end decides: with size 102, offset 99 means bytes 96 to 99 and fits, while
// offset 100 needs bytes up to 103. Offset 0xffffffff aligns to 0xfffffffc, whose 32-bit end wraps
// to 0, and sizes 2 and 0 would wrap if 4 were subtracted from them.
INSTANTIATE_TEST_SUITE_P(Edges, ParamMemoryBounds,
                         ::testing::Values(BoundCase{8192, 0, true}, BoundCase{8192, 8188, true},
                                           BoundCase{8192, 8191, true},
                                           BoundCase{8192, 8192, false},
                                           BoundCase{8192, 0xffffffffu, false},
                                           BoundCase{100, 96, true}, BoundCase{100, 100, false},
                                           BoundCase{102, 99, true}, BoundCase{102, 100, false},
                                           BoundCase{2, 0, false}, BoundCase{0, 0, false}));

TEST_F(ParamMemory, MaskedWriteReturnsTheSdkCodeWhenTheMemoryCannotBeFound) {
    sim::fail_once("API_ISP_GetBinAddr", 17);
    EXPECT_EQ(FHEX_SetIspParamByMask(56, 1, 1), 17);
    EXPECT_THAT(sim::trace_lines(),
                ElementsAre(MatchesRegex(
                    "FHEX_SetIspParamByMask [0-9]+: IspGetParamBindAddrFai\\(17\\)\\.\\.\n")));
}

// A memory reported at address 0 has no word in it: refused like one outside, as the gain readout
// refuses it.
TEST_F(ParamMemory, MaskedWriteRefusesAMemoryWithoutAnAddress) {
    // Offset 56 fits the default size, so only the missing address can cause the refusal.
    sim::with_state([](sim::State &s) { s.param_base_null = true; });
    EXPECT_EQ(FHEX_SetIspParamByMask(56, 1, 1), -1);
    EXPECT_EQ(sim::count_logs_containing("outside the ISP parameter memory"), 1u);
}

struct InttCase {
    std::uint16_t frame_height;
    std::uint32_t before, after;
};

class InttMax : public test::SimTest, public ::testing::WithParamInterface<InttCase> {};

// Frame height less 5 goes into the low 16 bits of word 56; a height below 5 wraps.
TEST_P(InttMax, PatchesTheLowHalfOfWord56) {
    const InttCase &c = GetParam();
    sim::with_state([&](sim::State &s) { s.vi_attr.u16FrameHeight = c.frame_height; });
    sim::set_param_word(56, c.before);
    EXPECT_EQ(FHEX_UpdateSensorInttMax(), 0);
    EXPECT_EQ(sim::param_word(56), c.after);
}

// 1944 - 5 is 1939, or 0x0793; 3 - 5 wraps to 0xfffe in 16 bits, and the borrow must not reach the
// upper half, which stays 0x7777.
INSTANTIATE_TEST_SUITE_P(Heights, InttMax,
                         ::testing::Values(InttCase{1944, 0x12340000u, 0x12340793u},
                                           InttCase{1125, 0xffffffffu, 0xffff0460u},
                                           InttCase{5, 0x00000001u, 0x00000000u},
                                           InttCase{3, 0x77770000u, 0x7777fffeu},
                                           InttCase{0, 0u, 0x0000fffbu}));

TEST_F(ParamMemory, InttMaxReturnsTheViAttributeReadsCode) {
    sim::fail_once("API_ISP_GetViAttr", 21);
    // A non-zero seed makes an unwanted write visible.
    sim::set_param_word(56, 42);
    EXPECT_EQ(FHEX_UpdateSensorInttMax(), 21);
    EXPECT_EQ(sim::param_word(56), 42u);
    // The attribute read comes first, and its failure ends the call before the memory is even
    // looked up.
    EXPECT_EQ(sim::call_count("API_ISP_GetBinAddr"), 0u);
}

}  // namespace
}  // namespace ispctl
