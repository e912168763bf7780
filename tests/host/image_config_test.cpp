// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The picture configuration record: every byte from SysInfo, the white-balance mode, missing
// SysInfo, a null record, and the snapshot get_config keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "host/image_config.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using namespace host;

using ::testing::Each;
using ::testing::ElementsAre;

using Bytes = std::vector<std::uint8_t>;

// Copies the whole object representation, padding included, so a comparison covers bytes that no
// named field exposes. The copy stays as it was when the record or snapshot changes later.
Bytes bytes_of(const ImageConfig &cfg) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(&cfg);
    return Bytes(p, p + sizeof cfg);
}

// A record the module must overwrite completely.
ImageConfig filled_with(std::uint8_t value) {
    ImageConfig cfg;
    // Fills by size rather than by field, so gaps between fields carry the pattern too.
    std::memset(&cfg, value, sizeof cfg);
    return cfg;
}

class ImageConfigRecord : public test::SimTest {};

// Each SysInfo source byte gets its own value of 128 or more (so a sign extension would show),
// and the bytes between them a marker that must appear nowhere in the record.
TEST_F(ImageConfigRecord, EveryByteComesFromItsSysInfoByteAndReservedBytesAreZero) {
    // Must run before the table's values are set, since it covers their offsets as well. The 21
    // sources take 0x80 to 0x94, so a 0xEE in the record can only come from an offset outside the
    // table.
    for (std::size_t offset = 1290; offset < 1380; ++offset) sim::set_sysinfo_u8(offset, 0xEE);

    struct Source {
        std::size_t sysinfo;
        std::size_t record;  // byte of the record
        bool word;           // zero-extended into a 32-bit field
    };
    const Source sources[] = {
        {1320, 8, true},   {1305, 12, true},  {1319, 16, true},  {1308, 24, false},
        {1309, 25, false}, {1310, 26, false}, {1311, 56, false}, {1312, 57, false},
        {1322, 58, false}, {1323, 59, false}, {1313, 60, false}, {1327, 63, false},
        {1328, 64, false}, {1329, 65, false}, {1324, 66, false}, {1325, 67, false},
        {1326, 68, false}, {1303, 72, true},  {1300, 76, true},  {1301, 80, true},
        {1302, 84, true},
    };
    // Starting from zero is what checks the reserved bytes: whatever the table and the
    // white-balance mode do not set is expected to be 0.
    Bytes expected(sizeof(ImageConfig), 0);
    std::uint8_t value = 0x80;
    // First pass: SysInfo byte 1320 becomes 0x80 and is expected at record byte 8, with bytes 9 to
    // 11 still 0. A sign-extended copy would put 0xFF in those three.
    for (const Source &s : sources) {
        sim::set_sysinfo_u8(s.sysinfo, value);
        expected[s.record] = value;  // little-endian: the low byte first, the rest zero
        ++value;
    }
    sim::set_sysinfo_u8(1307, 0x90);  // manual white balance
    // Kept out of the table because the mode is not copied: 0x90 has to arrive as 1.
    expected[20] = 1;

    // 0xA5 is neither zero nor one of the expected values, so a byte the call leaves unwritten
    // fails the comparison.
    ImageConfig cfg = filled_with(0xA5);
    EXPECT_EQ(QV_ISP_GetConfig(&cfg), &cfg);
    const Bytes got = bytes_of(cfg);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << "record byte " << i;
    EXPECT_TRUE(sim::logs().empty());
}

TEST_F(ImageConfigRecord, PictureValuesArriveAsWholeWords) {
    sim::set_sysinfo_u8(1300, 200);
    sim::set_sysinfo_u8(1303, 255);
    ImageConfig cfg = filled_with(0xA5);
    QV_ISP_GetConfig(&cfg);
    // Compared as a full word: storing only the low byte over the 0xA5 fill would give 0xA5A5A5C8,
    // not 200.
    EXPECT_EQ(cfg.nBrightness, 200u);
    EXPECT_EQ(cfg.nSharpness, 255u);
    EXPECT_EQ(cfg.nContrast, 0u);
}

struct WhiteBalanceCase {
    std::uint8_t sysinfo_mode;
    std::uint32_t record_mode;
};

class WhiteBalanceMode : public test::SimTest,
                         public ::testing::WithParamInterface<WhiteBalanceCase> {};

TEST_P(WhiteBalanceMode, AnyNonZeroModeBecomesManual) {
    sim::set_sysinfo_u8(1307, GetParam().sysinfo_mode);
    ImageConfig cfg = filled_with(0xA5);
    QV_ISP_GetConfig(&cfg);
    EXPECT_EQ(cfg.stWBAttr.nWhiteBalance, GetParam().record_mode);
}

// Modes 0 and 1 would also pass with a plain copy; 5 and 255 show that the value is reduced to 0
// or 1.
INSTANTIATE_TEST_SUITE_P(Modes, WhiteBalanceMode,
                         ::testing::Values(WhiteBalanceCase{0, 0}, WhiteBalanceCase{1, 1},
                                           WhiteBalanceCase{5, 1}, WhiteBalanceCase{255, 1}));

TEST_F(ImageConfigRecord, MissingSysInfoGivesAnAllZeroRecordAndOneSyslogLine) {
    sim::set_sysinfo_present(false);
    ImageConfig cfg = filled_with(0xA5);
    // The return value is the same as on success, so a caller learns of the missing SysInfo only
    // from the log line and the zeros.
    EXPECT_EQ(QV_ISP_GetConfig(&cfg), &cfg);
    EXPECT_THAT(bytes_of(cfg), Each(0));
    const std::vector<sim::LogLine> logs = sim::logs();
    // Stops the test here when the count is wrong, because the checks below index the first line.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].kind, sim::LogKind::Syslog);
    EXPECT_EQ(logs[0].text, "GetSysInfo failed\n");
    EXPECT_EQ(logs[0].level, 0);
    EXPECT_EQ(logs[0].module, 14);
}

TEST_F(ImageConfigRecord, NullRecordReturnsNullAndTouchesNothing) {
    EXPECT_EQ(QV_ISP_GetConfig(nullptr), nullptr);
    // The null check comes before SysInfo is asked for, so not even the failure line is logged.
    EXPECT_EQ(sim::call_count("GetSysInfo"), 0u);
    EXPECT_TRUE(sim::logs().empty());
}

// ---- The snapshot ----

using ImageConfigSnapshot = test::SimTest;

TEST_F(ImageConfigSnapshot, IsAllZeroUntilTheFirstGetConfig) {
    EXPECT_THAT(bytes_of(image_config_snapshot()), Each(0));
}

TEST_F(ImageConfigSnapshot, GetConfigTakesSysInfoAsItIsAtEachCall) {
    sim::set_sysinfo_u8(1300, 200);
    sim::set_sysinfo_u8(1307, 3);
    EXPECT_EQ(get_config(), 0);
    ImageConfig expected = filled_with(0);
    // Serves as the reference: it reads the same SysInfo as the get_config above, so it has to run
    // before byte 1300 changes.
    QV_ISP_GetConfig(&expected);
    EXPECT_EQ(bytes_of(image_config_snapshot()), bytes_of(expected));
    EXPECT_EQ(image_config_snapshot().nBrightness, 200u);

    sim::set_sysinfo_u8(1300, 17);
    EXPECT_EQ(image_config_snapshot().nBrightness, 200u) << "only get_config refreshes it";
    EXPECT_EQ(get_config(), 0);
    EXPECT_EQ(image_config_snapshot().nBrightness, 17u);
    EXPECT_EQ(image_config_snapshot().stWBAttr.nWhiteBalance, 1u);
}

TEST_F(ImageConfigSnapshot, MissingSysInfoLeavesAnAllZeroSnapshot) {
    // A non-zero value is stored first, so the zeros checked at the end prove that the failed call
    // cleared the snapshot, not that it was never filled.
    sim::set_sysinfo_u8(1301, 99);
    ASSERT_EQ(get_config(), 0);
    ASSERT_EQ(image_config_snapshot().nContrast, 99u);

    sim::set_sysinfo_present(false);
    // Returns 0 even though SysInfo is missing; the old 99 is dropped rather than kept.
    EXPECT_EQ(get_config(), 0);
    EXPECT_THAT(bytes_of(image_config_snapshot()), Each(0));
    EXPECT_EQ(sim::count_logs_containing("GetSysInfo failed"), 1u);
}

}  // namespace
}  // namespace ispctl
