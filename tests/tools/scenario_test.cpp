// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The scenario reader (every part of a file, and its errors with line numbers), the built-in
// scenario, and the timeline arithmetic (ramps, due events, the end time).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/files.h"
#include "tools/ispctl-sim/scenario/scenario.h"

namespace ispctl::vcam {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Checks with EXPECT rather than ASSERT, since a gtest ASSERT returns without a value and so fits
// only void functions. A text that is refused therefore fails the test with the reader's error and
// hands back a default Scenario, and the caller goes on. That is why callers check a list's size
// with ASSERT, or use at(), before they read its elements.
Scenario read_ok(const std::string &text) {
    const ReadResult r = read_scenario(text, "t.yaml");
    EXPECT_TRUE(r.scenario.has_value()) << r.error;
    return r.scenario.value_or(Scenario{});
}

TEST(ScenarioReader, ReadsEveryPartOfAScenario) {
    const Scenario s = read_ok(R"(
name: test
speed: 20
duration: 30
camera:
  width: 1280
  height: 720
  video_standard: 1
  settings: {brightness: 200, wb_mode: manual, backlight: on, orientation: 2}
scene: {light: 0.5, kelvin: 4000, sensor_temperature: 60, day_night: night, ircut: on}
timeline:
  - at: 1
    note: hello
    set: {contrast: 10, shutter: 16, exposure_mode: auto}
  - at: 1
    scene: {light: {to: 0.01, over: 5}, sensor_temperature: 80, day_night: 7}
  - at: 2.5
    resolution: {width: 640, height: 480}
    loader_failure: [{loader: QV_ISP_LoadDayCfg}, {loader: QV_Isp_LoadLowNightCfg, times: -1, code: 3}]
    isp_failures: {steps: 6, bad_picture: false}
    sync: true
)");
    EXPECT_EQ(s.name, "test");
    EXPECT_EQ(s.speed, 20);
    // With a duration key the end time is that value, although the last event is at 2.5 s. Without
    // one it follows from the timeline, as the last test in this file shows.
    EXPECT_EQ(s.end_time(), 30);
    EXPECT_EQ(s.camera.width, 1280);
    EXPECT_EQ(s.camera.height, 720);
    EXPECT_EQ(s.camera.video_standard, 1);
    ASSERT_EQ(s.camera.settings.size(), 4u);
    // Settings keep the order in which the file writes them, so index 0 is brightness, 1 is
    // wb_mode, 2 is backlight and 3 is orientation. The offset shows that each key was matched to
    // its own table entry, and the value that its word or number was converted.
    EXPECT_EQ(s.camera.settings[0].setting->offset, 1300u);
    EXPECT_EQ(s.camera.settings[0].value, 200);
    EXPECT_EQ(s.camera.settings[1].setting->offset, 1307u);
    // The word manual is stored as the number 1, as on is for backlight on the next line. After
    // reading, a word and its number cannot be told apart.
    EXPECT_EQ(s.camera.settings[1].value, 1);
    EXPECT_EQ(s.camera.settings[2].value, 1);
    EXPECT_EQ(s.camera.settings[3].setting->offset, 1367u);
    EXPECT_EQ(s.scene.light, 0.5);
    EXPECT_EQ(s.scene.kelvin, 4000);
    EXPECT_EQ(s.scene.sensor_temperature, 60);
    EXPECT_EQ(s.scene.day_night, 1);
    EXPECT_EQ(s.scene.ircut, 1);

    // Two events at the same second stay separate entries in file order and are not merged into
    // one. Equal times are allowed; a time that goes back is an error.
    ASSERT_EQ(s.timeline.size(), 3u);
    const Event &a = s.timeline[0];
    // The event remembers the line of its "- at:" entry, counted in the whole text with the empty
    // first line included.
    EXPECT_EQ(a.line, 12);
    EXPECT_EQ(a.note, "hello");
    ASSERT_EQ(a.user.size(), 3u);
    EXPECT_EQ(a.user[0].setting->slot, Slot::SetContrast);
    // The shutter key leads to the exposure setter: a setting's key and the slot that applies it
    // need not share a name.
    EXPECT_EQ(a.user[1].setting->slot, Slot::SetExposure);
    EXPECT_EQ(a.user[1].value, 16);
    EXPECT_EQ(a.user[2].value, 0);
    const Event &b = s.timeline[1];
    // The scene map has three keys but gives two changes. Light and sensor_temperature are
    // quantities that can ramp, while day_night is a plain state kept in a field of its own.
    ASSERT_EQ(b.scene.size(), 2u);
    EXPECT_EQ(b.scene[0].quantity, Quantity::Light);
    EXPECT_EQ(b.scene[0].to, 0.01);
    EXPECT_EQ(b.scene[0].over, 5);
    EXPECT_EQ(b.scene[1].quantity, Quantity::SensorTemperature);
    // A bare number is a jump, stored as a change of length 0, so ramps and jumps share one form.
    EXPECT_EQ(b.scene[1].over, 0);
    // Here 7 is taken as a number although just day and night have names, so a scenario can give a
    // value outside the named ones.
    EXPECT_EQ(b.day_night, 7);
    const Event &c = s.timeline[2];
    ASSERT_TRUE(c.resolution.has_value());
    EXPECT_EQ((*c.resolution)[0], 640);
    EXPECT_EQ((*c.resolution)[1], 480);
    ASSERT_EQ(c.loader_failures.size(), 2u);
    // The first list entry names its loader alone, so this line and the next pin the defaults: one
    // failure, with code -1. The second entry gives both values, and they come through unchanged.
    EXPECT_EQ(c.loader_failures[0].times, 1);
    EXPECT_EQ(c.loader_failures[0].code, -1);
    EXPECT_EQ(c.loader_failures[1].loader, "QV_Isp_LoadLowNightCfg");
    EXPECT_EQ(c.loader_failures[1].times, -1);
    EXPECT_EQ(c.loader_failures[1].code, 3);
    ASSERT_TRUE(c.isp_failures.has_value());
    EXPECT_EQ(c.isp_failures->steps, 6);
    EXPECT_FALSE(c.isp_failures->bad_picture);
    EXPECT_TRUE(c.sync);
}

// One malformed scenario and its expected error. The error is checked in two parts, so a case can
// pin the exact place while quoting no more of the message than matters to it.
struct ErrorCase {
    const char *name;
    const char *text;
    const char *located;  // the "file:line: " the error starts with
    const char *what;     // a part of the message
};

class ScenarioErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ScenarioErrors, NamesTheLineAndWhatIsWrong) {
    const ErrorCase &c = GetParam();
    const ReadResult r = read_scenario(c.text, "bad.yaml");
    // A refused text must leave no scenario at all, not a partly filled one. ASSERT stops here,
    // because the error text says nothing useful once the reader has accepted the input.
    ASSERT_FALSE(r.scenario.has_value());
    // The location must open the message, so a wrong line number fails even when the wording is
    // right. A case whose location ends at "bad.yaml:" leaves the line open.
    EXPECT_THAT(r.error, StartsWith(c.located));
    EXPECT_THAT(r.error, HasSubstr(c.what));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioErrors,
    ::testing::Values(
        ErrorCase{"UnknownTopLevelKey", "name: x\nsped: 3\n",
                  "bad.yaml:2: ", "unknown key 'sped' in scenario: did you mean 'speed'? (known: "},
        ErrorCase{"UnknownKeyFarFromAny", "name: x\nfrobnicate: 3\n",
                  "bad.yaml:2: ", "unknown key 'frobnicate' in scenario (known: "},
        ErrorCase{"UnknownEventKey", "timeline:\n  - at: 1\n    sett: {brightness: 1}\n",
                  "bad.yaml:3: ", "unknown key 'sett' in timeline event"},
        ErrorCase{"UnknownSetting", "timeline:\n  - at: 1\n    set: {brightnes: 1}\n",
                  "bad.yaml:3: ",
                  "unknown setting 'brightnes': did you mean 'brightness'? (known: "},
        ErrorCase{"UnknownSettingFarFromAny", "camera: {settings: {loudness: 1}}\n",
                  "bad.yaml:1: ", "unknown setting 'loudness' (known: "},
        ErrorCase{"TimeGoesBack", "timeline:\n  - at: 5\n  - at: 6\n  - at: 4\n",
                  "bad.yaml:4: ", "time 4 is before the previous event's time 6"},
        ErrorCase{"MissingTime", "timeline:\n  - note: x\n", "bad.yaml:2: ", "needs 'at'"},
        ErrorCase{"SettingOutOfRange", "camera:\n  settings:\n    brightness: 256\n",
                  "bad.yaml:3: ", "brightness 256 is out of range (from 0 to 255)"},
        ErrorCase{"NarrowRange", "timeline:\n  - at: 0\n    set: {wdr_level: 6}\n",
                  "bad.yaml:3: ", "wdr_level 6 is out of range (from 0 to 5)"},
        ErrorCase{"NotANumber", "timeline:\n  - at: soon\n",
                  "bad.yaml:2: ", "at must be a decimal number"},
        ErrorCase{"FractionForAByte", "camera: {settings: {contrast: 1.5}}\n",
                  "bad.yaml:1: ", "must be a whole number (decimal, or hexadecimal as 0x4c)"},
        ErrorCase{"LightOutOfRange", "scene:\n  light: -1\n",
                  "bad.yaml:2: ", "light -1 is out of range"},
        ErrorCase{"RampWithoutTarget",
                  "timeline:\n  - at: 0\n    scene:\n      kelvin: {over: 3}\n",
                  "bad.yaml:4: ", "kelvin ramp needs 'to'"},
        ErrorCase{"RampWithoutLength", "timeline:\n  - at: 0\n    scene:\n      light: {to: 0.5}\n",
                  "bad.yaml:4: ",
                  "light ramp needs 'over' (its length in seconds); for a jump write light: VALUE"},
        ErrorCase{"UnknownLoader", "timeline:\n  - at: 0\n    loader_failure: {loader: QV_Load}\n",
                  "bad.yaml:3: ", "unknown loader 'QV_Load'"},
        ErrorCase{
            "LoaderFailureWithSuccessCode",
            "timeline:\n  - at: 0\n    loader_failure: {loader: QV_ISP_LoadDayCfg, code: 0}\n",
            "bad.yaml:3: ", "code must not be 0"},
        ErrorCase{"DayNightName", "scene: {day_night: dusk}\n",
                  "bad.yaml:1: ", "or one of day night"},
        ErrorCase{"TimelineNotAList", "timeline: {at: 1}\n", "bad.yaml:1: ", "must be a list"},
        ErrorCase{"YamlSyntax", "camera:\n  width: [1\n", "bad.yaml:", "end of sequence"},
        ErrorCase{"Empty", "", "bad.yaml:1: ", "empty"},
        // A forgotten closing quote would swallow the rest of the file into one value.
        ErrorCase{"UnterminatedDoubleQuote",
                  "name: x\ntimeline:\n  - at: 1\n    note: \"dusk\n  - at: 2\n",
                  "bad.yaml:4: ", "quote \" opened here is not closed on this line"},
        ErrorCase{"UnterminatedSingleQuote", "name: 'night\nspeed: 3\n",
                  "bad.yaml:1: ", "quote ' opened here is not closed"},
        ErrorCase{"EscapedQuoteDoesNotClose", "name: \"a \\\" b\n", "bad.yaml:1: ", "not closed"},
        ErrorCase{"QuotedValueOverTwoLines", "name: \"two\n  lines\"\n",
                  "bad.yaml:1: ", "not closed"},
        // A tag would let a quoted value run on unchecked.
        ErrorCase{"TaggedValue", "name: !x \"dusk\nspeed: 3\n",
                  "bad.yaml:1: ", "the tag !x has no meaning"},
        ErrorCase{"NonSpecificTagBeforeAnOpenQuote", "\nname: !\"a\n\nname: 1\n",
                  "bad.yaml:2: ", "the tag ! has no meaning"},
        // Duplicate keys: YAML would keep the first silently; both lines are named.
        ErrorCase{"DuplicateTopLevelKey", "speed: 5\nname: x\nspeed: 50\n",
                  "bad.yaml:3: ", "duplicate key 'speed' (first on line 1)"},
        ErrorCase{"DuplicateSettingInFlowMap",
                  "camera:\n  settings: {brightness: 1, brightness: 2}\n",
                  "bad.yaml:2: ", "duplicate key 'brightness' (first on line 2)"},
        ErrorCase{"DuplicateEventKey", "timeline:\n  - at: 1\n    note: a\n    at: 2\n",
                  "bad.yaml:4: ", "duplicate key 'at' (first on line 2)"},
        // Integers are decimal or hexadecimal: no octal, no leading zeros.
        ErrorCase{"OctalLooking", "camera: {settings: {brightness: 010}}\n", "bad.yaml:1: ",
                  "brightness must be a whole number (decimal, or hexadecimal as 0x4c), not '010'"},
        ErrorCase{"HexadecimalOutOfRange", "camera: {settings: {brightness: 0x100}}\n",
                  "bad.yaml:1: ", "brightness 0x100 is out of range (from 0 to 255)"},
        ErrorCase{"HexadecimalWithoutDigits", "timeline:\n  - at: 1\n    read_register: 0x\n",
                  "bad.yaml:3: ", "read_register must be a whole number"},
        ErrorCase{"TimeOutOfRange", "timeline:\n  - at: -1\n",
                  "bad.yaml:2: ", "at -1 is out of range (from 0 to 1000000)"},
        ErrorCase{
            "NotAnOnOffWord", "timeline:\n  - at: 1\n    sync: maybe\n", "bad.yaml:3: ",
            "sync must be a whole number (decimal, or hexadecimal as 0x4c) or one of on off true false yes no, not 'maybe'"},
        ErrorCase{"SecondDocument", "name: a\n---\nname: b\n",
                  "bad.yaml:2: ", "a second YAML document begins here"},
        ErrorCase{"AliasThatContainsItself", "name: x\ntimeline: &t [*t]\n",
                  "bad.yaml:2: ", "an alias (*name) is not supported"},
        ErrorCase{"MergedAlias", "camera: &c {width: 640}\nscene:\n  <<: *c\n",
                  "bad.yaml:3: ", "an alias (*name) is not supported"},
        // An event after the scenario's end would never play.
        ErrorCase{"EventAfterDuration", "duration: 30\ntimeline:\n  - at: 10\n  - at: 31\n",
                  "bad.yaml:4: ", "event at 31 s comes after the scenario's duration of 30 s"}),
    [](const auto &test_case) { return std::string(test_case.param.name); });

// Nesting far past what a scenario needs ends at the YAML reader's limit, which the message names.
TEST(ScenarioReader, DeepNestingNamesTheDepthLimit) {
    const std::size_t depth = 200000;
    const ReadResult r =
        read_scenario("timeline: " + std::string(depth, '[') + std::string(depth, ']') + "\n",
                      "deep.yaml");
    ASSERT_FALSE(r.scenario.has_value());
    // MatchesRegex compares the whole message, not a part of it. The number is left open, so
    // another depth limit in the YAML reader does not break the test.
    EXPECT_THAT(r.error, ::testing::MatchesRegex(
                             "deep\\.yaml:1: the values nest [0-9]+ deep here, the YAML "
                             "reader's depth limit; a scenario needs a handful of levels"));
}

// Values the checks above must not refuse.
TEST(ScenarioReader, AcceptsWhatTheChecksAllow) {
    // Each quote here comes close to the unclosed-quote check without breaking it: a doubled ''
    // inside single quotes, an escaped \" inside double quotes, an apostrophe within an unquoted
    // word, and a lone quote inside a comment. A check that merely counted quote characters would
    // refuse some of these.
    const Scenario s = read_ok(
        "name: 'It''s \"dusk\"'\nduration: 30\ntimeline:\n"
        "  - at: 0\n    note: \"say \\\"hi\\\"\"\n"
        "  - at: 0.5\n    note: It's dark # a comment with a \" quote\n"
        "    loader_failure: {loader: QV_ISP_LoadDayCfg, times: -1, code: -12}\n"
        "  - at: 30\n    set: {brightness: 0, contrast: 10}\n");
    EXPECT_EQ(s.name, "It's \"dusk\"");
    ASSERT_EQ(s.timeline.size(), 3u);
    EXPECT_EQ(s.timeline[0].note, "say \"hi\"");
    // The comment is cut off together with the space before it, and the apostrophe stays as part
    // of the text.
    EXPECT_EQ(s.timeline[1].note, "It's dark");
    // Minus signs are taken in whole numbers too. For a loader's code 0 alone is refused in the
    // error cases above, as it would mean success.
    EXPECT_EQ(s.timeline[1].loader_failures[0].code, -12);
    EXPECT_EQ(s.timeline[2].at, 30);  // at the end itself still plays
    EXPECT_EQ(s.timeline[2].user[1].value, 10);
}

// Hexadecimal wherever a number goes, as the story prints a register; speed max as on the
// command line.
TEST(ScenarioReader, TakesHexadecimalNumbersAndSpeedMax) {
    // Worked out: 0x500 is 5 * 256 = 1280, 0xFF is 255, the top of the brightness range, and 0x4c
    // is 76. The event's time is a decimal number elsewhere, yet takes 0x2 as well.
    const Scenario s = read_ok(
        "speed: max\ncamera: {width: 0x500, settings: {brightness: 0xFF}}\n"
        "timeline:\n  - at: 0x2\n    read_register: 0x4c\n");
    // The word max is stored as infinity, so scenario seconds divided by speed give zero real
    // time.
    EXPECT_TRUE(std::isinf(s.speed));
    EXPECT_EQ(s.camera.width, 1280);
    // at() throws on a missing element, so a text that read_ok could not read ends as a failed
    // test instead of reading past the end of an empty list.
    EXPECT_EQ(s.camera.settings.at(0).value, 255);
    EXPECT_EQ(s.timeline.at(0).at, 2);
    EXPECT_EQ(s.timeline.at(0).read_register, 0x4c);
}

// One set of on/off words for every on/off key, each read as 1 or 0.
TEST(ScenarioReader, EveryOnOffKeyTakesTheSameWords) {
    // One on/off key in a small scenario of its own, with the way to read its value back as an
    // int. A plain function pointer is enough, because the lambdas below capture nothing.
    struct Key {
        const char *yaml;  // with %s for the word
        int (*value)(const Scenario &);
    };
    const std::vector<Key> keys = {
        {"timeline:\n  - at: 1\n    sync: %s\n",
         [](const Scenario &s) { return int(s.timeline[0].sync); }},
        {"timeline:\n  - at: 1\n    isp_failures: {bad_picture: %s}\n",
         [](const Scenario &s) { return int(s.timeline[0].isp_failures->bad_picture); }},
        {"camera: {settings: {wdr: %s}}\n",
         [](const Scenario &s) { return s.camera.settings[0].value; }},
        {"timeline:\n  - at: 1\n    set: {backlight: %s}\n",
         [](const Scenario &s) { return s.timeline[0].user[0].value; }},
        {"scene: {ircut: %s}\n", [](const Scenario &s) { return s.scene.ircut; }},
        {"timeline:\n  - at: 1\n    scene: {ircut: %s}\n",
         [](const Scenario &s) { return *s.timeline[0].ircut; }},
    };
    for (const Key &key : keys) {
        // The words come from the reader's own table, so a word added there is tried with every
        // key in the list above without a change to this loop.
        for (const NamedValue &word : on_off_words()) {
            char text[256];
            // The template serves as the format string, so it must hold exactly one %s and no
            // other percent sign. snprintf cuts a text that is too long rather than overrunning
            // the buffer.
            std::snprintf(text, sizeof text, key.yaml, word.name);
            const ReadResult r = read_scenario(text, "t.yaml");
            // This must be an ASSERT: the next line dereferences the scenario, and several of the
            // accessors index the timeline or dereference an optional inside it.
            ASSERT_TRUE(r.scenario.has_value()) << text << r.error;
            EXPECT_EQ(key.value(*r.scenario), word.value) << text;
        }
    }
    // The loop above would still pass if a word vanished from the table, since it tries just what
    // the table holds. This list pins the words themselves, and their order.
    const std::vector<std::string> expected = {"on", "off", "true", "false", "yes", "no"};
    std::vector<std::string> names;
    for (const NamedValue &word : on_off_words()) names.emplace_back(word.name);
    EXPECT_EQ(names, expected);
}

class ScenarioFiles : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test's body, so no test builds paths from an
    // empty directory name.
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    std::string path(const std::string &name) const { return temp_.file(name); }
    // Must be declared before dir_: members are initialised in the order of their declaration, and
    // dir_ takes its value from temp_.
    const support::TempDir temp_{"vcam_files"};
    const std::string dir_ = temp_.path();
};

// What is no scenario file is refused with the reason, before any byte is taken: a directory, a
// device that never ends, a pipe that would block, a file too large, one that does not exist.
TEST_F(ScenarioFiles, AreRefusedWithTheReason) {
    const std::string fifo = path("pipe.yaml");
    // Opening a pipe for reading blocks until a writer comes, and none ever does here. A reader
    // that opened the file before looking at its type would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = path("large.yaml");
    {
        const int fd = ::open(large.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // 5 << 20 is 5242880 bytes, above the 4 MiB limit. ftruncate sets the size without writing
        // data, so the refusal must come from the size alone.
        ASSERT_EQ(::ftruncate(fd, 5 << 20), 0);  // 5 MiB of nothing, sparse
        ::close(fd);
    }
    // Each path is paired with its complete message. The last two differ in their cause: in one
    // the file is missing from a directory that exists, in the other /etc/passwd is a regular file
    // and cannot be walked through as a directory, so the system gives a different reason.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir_, dir_ + ": is a directory, not a scenario file"},
        {"/dev/zero", "/dev/zero: is a character device, not a scenario file"},
        {fifo, fifo + ": is a pipe, not a scenario file"},
        {large, large + ": is 5 MiB, larger than the 4 MiB a scenario file may have"},
        {dir_ + "/missing.yaml", dir_ + "/missing.yaml: cannot be read: No such file or directory"},
        {"/etc/passwd/s.yaml", "/etc/passwd/s.yaml: cannot be read: Not a directory"},
    };
    for (const auto &[file, error] : cases) {
        const ReadResult r = read_scenario_file(file);
        EXPECT_FALSE(r.scenario.has_value()) << file;
        EXPECT_EQ(r.error, error);
    }
}

TEST_F(ScenarioFiles, ARegularFileIsReadWhole) {
    const std::string file = path("ok.yaml");
    std::FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("name: from a file\ntimeline:\n  - at: 1\n", f);
    // Closing flushes the buffered text to disk; read any earlier, the file could still look
    // empty.
    std::fclose(f);
    const ReadResult r = read_scenario_file(file);
    ASSERT_TRUE(r.scenario.has_value()) << r.error;
    EXPECT_EQ(r.scenario->name, "from a file");
    // An event that has a time and nothing else is valid and is kept.
    EXPECT_EQ(r.scenario->timeline.size(), 1u);
}

// The built-in scenario tells the whole story, in order, in about ten seconds of real time.
TEST(DefaultScenario, TellsTheStoryInAboutTenSeconds) {
    const Scenario s = read_ok(std::string(default_scenario_text()));
    // Scenario seconds divided by speed give real seconds: 200 s at speed 20 would last 10 s. The
    // bounds leave two seconds on either side of ten, so small edits to the scenario pass.
    const double real = s.end_time() / s.speed;
    EXPECT_GE(real, 8.0);
    EXPECT_LE(real, 12.0);

    const SceneTrack track(s);
    // Samples the scene every half second and returns the first time that fits, or -1 if none
    // does. A change that comes and goes between two samples is not seen, and a time found can be
    // up to half a second late. Steps of 0.5 are exact in binary, so t gathers no rounding error.
    const auto first_time = [&](auto pred) {
        for (double t = 0; t <= s.end_time(); t += 0.5)
            if (pred(t)) return t;
        return -1.0;
    };
    const double hot =
        first_time([&](double t) { return track.value(Quantity::SensorTemperature, t) > 76; });
    // Requires t > hot because the scene may well be below 74 before it heats up; without that the
    // search could find the start of the scenario instead of the cooling.
    const double cool = first_time(
        [&](double t) { return t > hot && track.value(Quantity::SensorTemperature, t) < 74; });
    const double dark =
        first_time([&](double t) { return track.value(Quantity::Light, t) < 0.01; });
    // Searches in timeline order, so the earliest matching event wins, and returns -1 if there is
    // none.
    const auto event_time = [&](auto pred) {
        for (const Event &e : s.timeline)
            if (pred(e)) return e.at;
        return -1.0;
    };
    const double night = event_time([](const Event &e) { return e.day_night == 1; });
    const double resolution = event_time([](const Event &e) { return e.resolution.has_value(); });
    // Both conditions count: a failure with an intact picture, or one of five steps or fewer, is
    // passed over in favour of a later, stronger one.
    const double glitch = event_time([](const Event &e) {
        return e.isp_failures && e.isp_failures->bad_picture && e.isp_failures->steps > 5;
    });
    // The order of the story is checked as a chain. A search that found nothing gave -1, so a
    // missing hot fails here, and a missing cool or dark fails against the positive time before
    // it.
    EXPECT_GT(hot, 0);
    EXPECT_GT(cool, hot);
    EXPECT_GT(dark, cool);
    // Night may be switched on up to five seconds before the light is sampled below 0.01, so the
    // switch can fall within the fade.
    EXPECT_GE(night, dark - 5);
    EXPECT_GT(resolution, night);
    EXPECT_GT(glitch, resolution);
    EXPECT_LT(glitch + 5, s.end_time());  // time to recover before the end
    // Counts events in which the user changes something, not single settings: an event that sets
    // three values counts once.
    const auto users = std::count_if(s.timeline.begin(), s.timeline.end(),
                                     [](const Event &e) { return !e.user.empty(); });
    EXPECT_GE(users, 3);
}

// One look at the scene: the value of one quantity at time t under a given timeline. The timeline
// text is the list's entries alone, indented by two spaces, since the test writes the "timeline:"
// line itself.
struct TrackCase {
    const char *name;
    const char *timeline;
    Quantity quantity;
    double t;
    double expected;
};

class SceneTrackValues : public ::testing::TestWithParam<TrackCase> {};

TEST_P(SceneTrackValues, FollowsStepsAndRamps) {
    const TrackCase &c = GetParam();
    // Every case starts from light 1, kelvin 5000 and sensor temperature 40; the expected values
    // in the table are worked out from these.
    const Scenario s =
        read_ok(std::string("scene: {light: 1, kelvin: 5000, sensor_temperature: 40}\n") +
                "timeline:\n" + c.timeline);
    // A tolerance rather than equality, because ramp values are computed in floating point, and
    // the geometric one seldom comes out exact.
    EXPECT_NEAR(SceneTrack(s).value(c.quantity, c.t), c.expected, 1e-9);
}

// From 40 to 80 in 20 s is 2 per second, starting at 10 s: 50 at 15 s, and 80 from 30 s on.
constexpr const char *kTempRamp =
    "  - at: 10\n    scene: {sensor_temperature: {to: 80, over: 20}}\n";
// The second ramp cuts the first halfway, at 20 s, when the value is 60. It then falls to 40 in 10
// s, so 25 s gives 50; starting from the first ramp's target of 80 would give 60 instead.
constexpr const char *kTempRampCut =
    "  - at: 10\n    scene: {sensor_temperature: {to: 80, over: 20}}\n"
    "  - at: 20\n    scene: {sensor_temperature: {to: 40, over: 10}}\n";

// The times are picked at the edges: before the first event, at the very start of a ramp, in its
// middle and long after its end. The step is read at its own second, 3, where the new value must
// already hold. A linear fade of light would give 0.505 at 5 s, not 0.1, so that case tells the
// two kinds of ramp apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneTrackValues,
    ::testing::Values(
        TrackCase{"StartValueBeforeAnyEvent", kTempRamp, Quantity::SensorTemperature, 5, 40},
        TrackCase{"RampStart", kTempRamp, Quantity::SensorTemperature, 10, 40},
        TrackCase{"RampMiddleIsLinear", kTempRamp, Quantity::SensorTemperature, 15, 50},
        TrackCase{"RampEndHolds", kTempRamp, Quantity::SensorTemperature, 100, 80},
        TrackCase{"OtherQuantityUntouched", kTempRamp, Quantity::Kelvin, 15, 5000},
        // A new change starts from the value in force, mid-ramp (60 at t = 20).
        TrackCase{"InterruptedRampStartsFromCurrent", kTempRampCut, Quantity::SensorTemperature, 25,
                  50},
        TrackCase{"Step", "  - at: 3\n    scene: {kelvin: 3000}\n", Quantity::Kelvin, 3, 3000},
        // Light fades geometrically: halfway from 1 to 0.01 is 0.1.
        TrackCase{"LightRampIsGeometric", "  - at: 0\n    scene: {light: {to: 0.01, over: 10}}\n",
                  Quantity::Light, 5, 0.1}),
    [](const auto &test_case) { return std::string(test_case.param.name); });

TEST(Timeline, DueEventsAndEndTime) {
    // Four events with indexes 0 to 3, two of them at the same second, and no duration key, so the
    // end time has to come from the timeline.
    const Scenario s = read_ok(
        "timeline:\n  - at: 1\n  - at: 2\n  - at: 2\n"
        "  - at: 5\n    scene: {light: {to: 0.1, over: 10}}\n");
    // The second argument is the index of the first event not yet played. The result is the index
    // just past the last one due, so a result equal to that argument means nothing is due.
    EXPECT_EQ(due_until(s.timeline, 0, 0.5), 0u);
    EXPECT_EQ(due_until(s.timeline, 0, 2), 3u);  // both events at 2 are due at 2
    // Starting at index 1, two events are due by 4.9 s, yet the result is 3: it is a position in
    // the timeline, not a count, and can be passed back as the next start.
    EXPECT_EQ(due_until(s.timeline, 1, 4.9), 3u);
    EXPECT_EQ(due_until(s.timeline, 3, 99), 4u);
    EXPECT_EQ(s.end_time(), 17);  // the last ramp ends at 15, and two seconds to watch it
}

}  // namespace
}  // namespace ispctl::vcam
