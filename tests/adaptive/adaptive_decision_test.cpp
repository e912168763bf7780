// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The adaptive decision table: the temperature step, the resolution step and the light step with
// their loaders, messages, tags and the states they leave, and the log command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "adaptive/param_sets.h"
#include "adaptive/shell.h"
#include "support/files.h"

namespace ispctl::adaptive {
namespace {

// What a row of the table should give; a null loader means nothing is loaded.
struct Expected {
    Loader loader;
    const char *success;
    const char *failure;
    const char *tag;
    // States are plain numbers here: 0 for the normal family and 1 for the high one. A temperature
    // row moves between them on success and keeps the starting state on failure; resolution and
    // light rows give the same state both ways.
    int state_on_success;
    int state_on_failure;
};
// Its texts and states are not compared: expect_load returns once the loader is seen to be null.
constexpr Expected kNothing{nullptr, nullptr, nullptr, nullptr, 0, 0};

void expect_load(const Load &load, const Expected &e) {
    EXPECT_EQ(load.loader, e.loader);
    if (e.loader == nullptr) {
        EXPECT_FALSE(load);
        return;
    }
    // A failed ASSERT leaves only this helper, not the calling test; it keeps the checks below
    // from running on an empty load.
    ASSERT_TRUE(load);
    // Texts are compared character by character, so the blanks at the end, the double blank in
    // some failure texts and the mix of "night" and "Night" are part of what the rows fix.
    EXPECT_STREQ(load.success, e.success);
    EXPECT_STREQ(load.failure, e.failure);
    EXPECT_STREQ(load.tag, e.tag);
    EXPECT_EQ(static_cast<int>(load.state_after(true)), e.state_on_success);
    EXPECT_EQ(static_cast<int>(load.state_after(false)), e.state_on_failure);
}

// GoogleTest uses the result in the test's name, so a row's name must be unique in its suite and
// made of letters, digits or underscores. Works for any case type with a name member.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case> &param) {
    return param.param.name;
}

// ---- Temperature step ----

struct TemperatureCase {
    const char *name;
    int state;
    std::uint32_t temperature;
    // 0 picks the day loader and 1 the night one; the rows with 2 and -1 expect nothing even when
    // the temperature has crossed the threshold.
    int status;
    Expected expected;
};

class TemperatureStep : public ::testing::TestWithParam<TemperatureCase> {};

TEST_P(TemperatureStep, SwitchesFamilyAcrossTheThreshold) {
    const TemperatureCase &c = GetParam();
    expect_load(temperature_step(static_cast<Family>(c.state), c.temperature, c.status),
                c.expected);
}

// The rows sit on both sides of the threshold from both states: in state 0, 75 stays and 76 loads
// the high set; in state 1, 76 stays and 75 loads the normal set. So 75 itself belongs to the
// normal family, and the same edge serves both directions.
INSTANTIATE_TEST_SUITE_P(
    Rows, TemperatureStep,
    ::testing::Values(
        TemperatureCase{"Normal75Stays", 0, 75, 0, kNothing},
        TemperatureCase{"Normal76Day",
                        0,
                        76,
                        0,
                        {QV_ISP_LoadDayHighTMPCfg, "[XXXXXXX]Set day high TMP hex successful ",
                         "[XXXXXXX]Set day high TMP hex failed ", "", 1, 0}},
        TemperatureCase{"Normal76Night",
                        0,
                        76,
                        1,
                        {QV_ISP_LoadNightHighTMPCfg, "[XXXXXXX]Set night high TMP hex successful ",
                         "[XXXXXXX]Set night high TMP hex failed ", "", 1, 0}},
        TemperatureCase{"NormalLargestReading",
                        0,
                        0x7fffffffu,
                        0,
                        {QV_ISP_LoadDayHighTMPCfg, "[XXXXXXX]Set day high TMP hex successful ",
                         "[XXXXXXX]Set day high TMP hex failed ", "", 1, 0}},
        TemperatureCase{"NormalHotNeitherDayNorNight", 0, 90, 2, kNothing},
        TemperatureCase{"High75Day",
                        1,
                        75,
                        0,
                        {QV_ISP_LoadDayCfg, "[XXXXXXX]Set day normal TMP hex successful ",
                         "[XXXXXXX]Set day normal TMP hex failed ", "", 0, 1}},
        TemperatureCase{"High0Night",
                        1,
                        0,
                        1,
                        {QV_ISP_LoadNightCfg, "[XXXXXXX]Set night normal TMP hex successful ",
                         "[XXXXXXX]Set night normal TMP hex failed ", "", 0, 1}},
        TemperatureCase{"High76Stays", 1, 76, 0, kNothing},
        TemperatureCase{"HighCoolNeitherDayNorNight", 1, 40, -1, kNothing}),
    case_name<TemperatureCase>);

// ---- Resolution step ----

struct ResolutionCase {
    const char *name;
    int state;
    int status;
    // The line depends on the state alone: it is also expected in the rows where status is neither
    // day nor night and nothing is loaded.
    const char *line;
    Expected expected;
};

class ResolutionStepRows : public ::testing::TestWithParam<ResolutionCase> {};

// The status picks day or night and the state picks the family, so the rows expect the same state
// after success and after failure.
TEST_P(ResolutionStepRows, ReloadsTheNormalLightSetOfTheStartingFamily) {
    const ResolutionCase &c = GetParam();
    const ResolutionStep step = resolution_step(static_cast<Family>(c.state), c.status);
    EXPECT_STREQ(step.line, c.line);
    expect_load(step.load, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ResolutionStepRows,
    ::testing::Values(
        ResolutionCase{"NormalDay",
                       0,
                       0,
                       "ChangeResolution Normal TMP ",
                       {QV_ISP_LoadDayCfg, "[XXXXXXX]Set day normal TMP hex successful ",
                        "[XXXXXXX]Set day normal TMP hex failed ", "ChangeResolution ", 0, 0}},
        ResolutionCase{"NormalNight",
                       0,
                       1,
                       "ChangeResolution Normal TMP ",
                       {QV_ISP_LoadNightCfg, "[XXXXXXX]Set night normal TMP hex successful ",
                        "[XXXXXXX]Set night normal TMP hex failed ", "ChangeResolution ", 0, 0}},
        ResolutionCase{"HighDay",
                       1,
                       0,
                       "ChangeResolution HIGH TMP ",
                       {QV_ISP_LoadDayHighTMPCfg, "[XXXXXXX]Set day high TMP hex successful ",
                        "[XXXXXXX]Set day high TMP hex failed ", "ChangeResolution ", 1, 1}},
        ResolutionCase{"HighNight",
                       1,
                       1,
                       "ChangeResolution HIGH TMP ",
                       {QV_ISP_LoadNightHighTMPCfg, "[XXXXXXX]Set night high TMP hex successful ",
                        "[XXXXXXX]Set night high TMP hex failed ", "ChangeResolution ", 1, 1}},
        ResolutionCase{"NormalNeither", 0, 2, "ChangeResolution Normal TMP ", kNothing},
        ResolutionCase{"HighNeither", 1, 5, "ChangeResolution HIGH TMP ", kNothing}),
    case_name<ResolutionCase>);

// 2 and -1 would count as true in a plain C test of the flag; here they must not start the step.
TEST(ResolutionFlag, OnlyExactlyOneRunsTheResolutionStep) {
    EXPECT_TRUE(runs_resolution_step(1));
    EXPECT_FALSE(runs_resolution_step(0));
    EXPECT_FALSE(runs_resolution_step(2));
    EXPECT_FALSE(runs_resolution_step(-1));
}

// ---- Light step ----

struct LightCase {
    const char *name;
    int state;
    int status;
    // Which set is in force, as the rows use it: 0 normal light and 1 low light in the normal
    // family, 2 and 3 the same in the high family. A type of the other family matches no switch,
    // as NormalType2 and HighType0 show.
    int type;
    // The step weighs the product of the two: 3.0 and 3.0 give 9, above 8, while their sum of 6
    // would not be.
    double sensor_gain, isp_gain;
    Expected expected;
};

class LightStep : public ::testing::TestWithParam<LightCase> {};

TEST_P(LightStep, SwitchesWithinTheFamilyByLightAndTheSetInForce) {
    const LightCase &c = GetParam();
    expect_load(light_step(static_cast<Family>(c.state), c.status, c.type, c.sensor_gain,
                           c.isp_gain),
                c.expected);
}

constexpr Expected kNormalDayLow{QV_Isp_LoadLowDayCfg,
                                 "[XXXXXXX]Set day low hex successful ",
                                 "[XXXXXXX]Set day low  hex failed ",
                                 "low ",
                                 0,
                                 0};
constexpr Expected kNormalDayNormal{QV_ISP_LoadDayCfg,
                                    "[XXXXXXX]Set day normal TMP hex successful ",
                                    "[XXXXXXX]Set day normal TMP hex failed ",
                                    "normal ",
                                    0,
                                    0};

// Low light needs a product above 8 and the way back needs 8 or less, so exactly 8 keeps type 0
// where it is and takes type 1 back to normal. With 4.0 and 2.0 the product is 8 without rounding.
// A set already in force is not loaded again: 9 with type 1 gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, LightStep,
    ::testing::Values(
        LightCase{"NormalDayLow", 0, 0, 0, 3.0, 3.0, kNormalDayLow},
        LightCase{"NormalNightLow",
                  0,
                  1,
                  0,
                  9.0,
                  1.0,
                  {QV_Isp_LoadLowNightCfg, "[XXXXXXX]Set Night low hex successful ",
                   "[XXXXXXX]Set Night low  hex failed ", "low ", 0, 0}},
        LightCase{"NormalDayBackExactly8", 0, 0, 1, 4.0, 2.0, kNormalDayNormal},
        LightCase{"NormalDayBackNoGainYet", 0, 0, 1, 0.0, 0.0, kNormalDayNormal},
        LightCase{"NormalNightBack",
                  0,
                  1,
                  1,
                  1.0,
                  1.0,
                  {QV_ISP_LoadNightCfg, "[XXXXXXX]Set Night normal TMP hex successful ",
                   "[XXXXXXX]Set Night normal TMP hex failed ", "normal ", 0, 0}},
        LightCase{"NormalExactly8Type0", 0, 0, 0, 4.0, 2.0, kNothing},
        LightCase{"NormalJustAbove8", 0, 0, 0, 8.000001, 1.0, kNormalDayLow},
        LightCase{"NormalLowAlreadyLow", 0, 0, 1, 3.0, 3.0, kNothing},
        LightCase{"NormalType2", 0, 0, 2, 3.0, 3.0, kNothing},
        LightCase{"NormalType3", 0, 0, 3, 1.0, 1.0, kNothing},
        LightCase{"NormalNeitherDayNorNight", 0, 2, 0, 3.0, 3.0, kNothing},
        LightCase{"HighDayLow",
                  1,
                  0,
                  2,
                  3.0,
                  3.0,
                  {QV_Isp_LoadLowDayHighTMPCfg, "[XXXXXXX]Set day low HIGH hex successful ",
                   "[XXXXXXX]Set day low HIGH hex failed ", "low ", 1, 1}},
        LightCase{"HighNightLow",
                  1,
                  1,
                  2,
                  3.0,
                  3.0,
                  {QV_Isp_LoadLowNightHighTMPCfg, "[XXXXXXX]Set Night low HIGH hex successful ",
                   "[XXXXXXX]Set Night low HIGH hex failed ", "low ", 1, 1}},
        LightCase{"HighDayBackExactly8",
                  1,
                  0,
                  3,
                  2.0,
                  4.0,
                  {QV_ISP_LoadDayHighTMPCfg, "[XXXXXXX]Set day HIGH TMP hex successful ",
                   "[XXXXXXX]Set day HIGH TMP hex failed ", "normal ", 1, 1}},
        LightCase{"HighNightBack",
                  1,
                  1,
                  3,
                  1.0,
                  1.0,
                  {QV_ISP_LoadNightHighTMPCfg, "[XXXXXXX]Set Night HIGH TMP hex successful ",
                   "[XXXXXXX]Set Night HIGH TMP hex failed ", "normal ", 1, 1}},
        LightCase{"HighType0", 1, 0, 0, 3.0, 3.0, kNothing},
        LightCase{"HighType1", 1, 0, 1, 1.0, 1.0, kNothing},
        LightCase{"HighNeitherDayNorNight", 1, 3, 2, 3.0, 3.0, kNothing}),
    case_name<LightCase>);

// ---- A failed temperature read ----
// The block read's field holds what the driver returned; a negative result is no reading, and a
// cycle with one decides nothing: no step runs, so no set is loaded, the state stays and the
// change-resolution flag waits for the next cycle. The rows where the read failed would each have
// switched on the value taken as a reading.

struct ReadingCase {
    const char *name;
    int state;
    // Unsigned, so a driver's negative result shows as a value from 0x80000000 up: -5 is
    // 0xfffffffb.
    std::uint32_t temperature;
    bool decides;
};

class CycleReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(CycleReading, DecidesOnlyOnATemperatureReading) {
    const ReadingCase &c = GetParam();
    EXPECT_EQ(cycle_decides(c.temperature), c.decides);
    // Shows that the guard matters: taken as unsigned, such a value is far above 75 and would load
    // the high set. State 1 is left out because a hot value changes nothing there, so the step
    // gives no load to check.
    if (!c.decides && static_cast<Family>(c.state) == kNormalTemperature) {
        EXPECT_TRUE(temperature_step(static_cast<Family>(c.state), c.temperature, kDay))
            << "taken as hot";
    }
}

// 0x7fffffff and 0x80000000 are neighbours on the two sides of the sign bit: the largest reading
// decides and the most negative result does not.
INSTANTIATE_TEST_SUITE_P(
    Rows, CycleReading,
    ::testing::Values(ReadingCase{"Zero", 0, 0, true}, ReadingCase{"Threshold", 0, 75, true},
                      ReadingCase{"Hot", 1, 90, true},
                      ReadingCase{"LargestReading", 0, 0x7fffffffu, true},
                      ReadingCase{"NormalDriverMinusOne", 0, 0xffffffffu, false},
                      ReadingCase{"NormalDriverMinusFive", 0, 0xfffffffbu, false},
                      ReadingCase{"NormalMostNegative", 0, 0x80000000u, false},
                      ReadingCase{"HighDriverMinusOne", 1, 0xffffffffu, false}),
    case_name<ReadingCase>);

// In one cycle from state 0 with the sensor hot and the flag set, the temperature step switches to
// the high family and the resolution step, choosing by the starting state, puts it back.
TEST(SameCycle, ResolutionStepUndoesTheTemperatureSwitch) {
    const Load temperature = temperature_step(kNormalTemperature, 80, kDay);
    ASSERT_TRUE(temperature);
    Family state = temperature.state_after(true);
    EXPECT_EQ(state, kHighTemperature);
    // Given the state the cycle began with, not the one just reached; with state passed instead,
    // the high set would be loaded again and the switch would stand.
    const ResolutionStep resolution = resolution_step(kNormalTemperature, kDay);
    ASSERT_TRUE(resolution.load);
    state = resolution.load.state_after(true);
    EXPECT_EQ(state, kNormalTemperature);
    EXPECT_EQ(resolution.load.loader, QV_ISP_LoadDayCfg);
}

// ---- The log command line ----

struct CommandCase {
    const char *name;
    std::uint32_t temperature;
    double gain;
    // Follows the gain and its blank directly, so a tag brings its own closing blank and an empty
    // tag leaves the entry ending after the gain's.
    const char *tag;
    const char *entry;  // the text between the quotes
};

class LogCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(LogCommand, EchoesOneEntryAndAnEmptyLineIntoTheLog) {
    const CommandCase &c = GetParam();
    char buffer[512];
    ASSERT_TRUE(format_log_command(buffer, sizeof buffer, c.temperature, c.gain, c.tag));
    // The line feed inside the quotes plus the one echo adds make the empty line after each entry.
    EXPECT_EQ(std::string(buffer),
              std::string("echo \"") + c.entry + "\n\" >> " + hex_log_path() + " ");
}

// 1/64 is 0.015625 and prints exactly, while 3.14159265 is rounded up to 3.141593; the hex digits
// come out in lower case with no padding.
INSTANTIATE_TEST_SUITE_P(
    Entries, LogCommand,
    ::testing::Values(
        CommandCase{"NoTag", 0x50, 1.0, "", " IspTMPInfo.u32BLC_4C = 0x50 SensorXGain = 1.000000 "},
        CommandCase{"HexWithoutLeadingZeros", 0x5, 2.5, "low ",
                    " IspTMPInfo.u32BLC_4C = 0x5 SensorXGain = 2.500000 low "},
        CommandCase{"LowerCaseHex", 0xABCDEF01u, 0.015625, "normal ",
                    " IspTMPInfo.u32BLC_4C = 0xabcdef01 SensorXGain = 0.015625 normal "},
        CommandCase{"SixDecimalsRounded", 0, 3.14159265, "ChangeResolution ",
                    " IspTMPInfo.u32BLC_4C = 0x0 SensorXGain = 3.141593 ChangeResolution "}),
    case_name<CommandCase>);

// The longest line (8 hex digits, the largest sensor gain, the longest tag) fits the buffer;
// with the standard log path that buffer is 128 bytes.
TEST(LogCommandBuffer, HoldsTheLongestLine) {
    char buffer[1024];
    const double largest_gain = 0xffffffffu / 64.0;
    ASSERT_TRUE(format_log_command(buffer, command_buffer_size(), 0xffffffffu, largest_gain,
                                   "ChangeResolution "));
    const std::size_t standard_path = std::strlen("/tmp/hex_version_log");
    const std::size_t configured_path = shell_word_length(hex_log_path());
    // Takes out the configured path, counted as a shell word, and puts in the standard one, so the
    // check against 128 does not depend on the path configured. With the standard 20 characters
    // the line is 115 long, and the terminator still fits.
    const std::size_t with_standard_path = std::strlen(buffer) - configured_path + standard_path;
    EXPECT_LT(with_standard_path, 128u);
    // The buffer grows by what the path needs beyond the standard 20 characters: a word of 25
    // gives 133. The comparison comes first because the lengths are unsigned and a shorter path
    // would wrap below zero.
    EXPECT_EQ(command_buffer_size() - 128,
              configured_path > standard_path ? configured_path - standard_path : 0u);
}

// Whatever the log path holds (blanks, quotes, "$", back quotes, ";", a line feed), the shell
// appends the entry to exactly that one file. The longest line for such a path fits a buffer
// grown by as much as the path needs as a shell word, as the module sizes its own.
TEST(LogCommandPath, AnyPathNamesExactlyOneFile) {
    const support::TempDir temp("ispctl-log-path");
    const std::string &dir = temp.path();
    ASSERT_FALSE(dir.empty());
    // Left unquoted, these would be split, expanded, run or read as several commands by the shell,
    // and a quote mark in the name would end a simple pair of quotes early. The last needs no
    // quoting at all.
    const char *const names[] = {"hex log", "log dir's file", "\"quoted\" name", "$HOME",
                                 "`id`",    "a;b&c|d",        "new\nline",       "'",
                                 "*",       "plain_name.log"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        const std::size_t size =
            128 + (shell_word_length(path.c_str()) > 20 ? shell_word_length(path.c_str()) - 20 : 0);
        std::vector<char> buffer(size);
        ASSERT_TRUE(format_log_command(buffer.data(), buffer.size(), 0xffffffffu,
                                       0xffffffffu / 64.0, "ChangeResolution ", path.c_str()));
        ASSERT_EQ(Command_System(buffer.data()), 0);

        std::vector<std::string> entries;
        for (const std::filesystem::directory_entry &entry :
             std::filesystem::directory_iterator(dir))
            entries.push_back(entry.path().filename().string());
        // The folder holds nothing else, so a path split or expanded by the shell would show as
        // another or an additional name.
        EXPECT_THAT(entries, ::testing::ElementsAre(name));

        EXPECT_EQ(support::read_file(path),
                  " IspTMPInfo.u32BLC_4C = 0xffffffff SensorXGain = 67108863.984375 "
                  "ChangeResolution \n\n");
        // The next name must find an empty folder, or the listing would hold two entries. If an
        // ASSERT leaves early, temp's destructor clears up.
        std::remove(path.c_str());
    }
}

TEST(LogCommandBuffer, LineThatDoesNotFitIsRefused) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    // Before the path is even added this line has 64 characters, leaving no room for path or
    // terminator in 64 bytes.
    EXPECT_FALSE(format_log_command(buffer, sizeof buffer, 0x50, 1.0, ""));
    EXPECT_FALSE(format_log_command(buffer, 0, 0x50, 1.0, ""));
}

}  // namespace
}  // namespace ispctl::adaptive
