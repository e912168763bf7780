// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The scenario's check and fault sections as the reader takes them, and the trace writer on a
// small hand-made run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <tuple>

#include "base/call_facts.h"
#include "tools/ispctl-sim/outputs/acceptance.h"
#include "tools/ispctl-sim/scenario/scenario.h"
#include "tools/trace/metadata_jsonl.h"
#include "tools/trace/trace_json.h"

namespace ispctl::vcam {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Feeds scenario text to read_scenario, hand-made facts to check_expectations, and hand-made calls
// to the lock, thread-role and trace functions. The reader tests keep their text in memory; the
// file name passed along serves only as the prefix of error messages. A successful read is tested
// by its filled fields, a refused one by an empty scenario and an error that starts with file and
// line. The expectation tests read a scenario first, then judge it against a Run and a RunFacts
// that points to it, so the Run has to live as long as the facts. The last tests build their calls
// with call() and need no scenario.
TEST(PlatformFailureSection, TakesAnyImportAtTopLevelAndInEvents) {
    const ReadResult r = read_scenario(R"(
platform_failure: {call: API_ISP_Init, code: -7}
timeline:
  - at: 1
    platform_failure:
      - {call: Sensor_Read, times: -1}
      - {call: QV_GET_IRCUT_VALUE, code: 3, times: 2, after: 4}
)",
                                       "f.yaml");
    // An ASSERT, because the lines below dereference r.scenario; the reader's error is printed
    // when the text was refused.
    ASSERT_TRUE(r.scenario) << r.error;
    ASSERT_EQ(r.scenario->platform_failures.size(), 1u);
    EXPECT_EQ(r.scenario->platform_failures[0].call, "API_ISP_Init");
    EXPECT_EQ(r.scenario->platform_failures[0].code, -7);
    // The entry states no times, so this pins the default of one failure.
    EXPECT_EQ(r.scenario->platform_failures[0].times, 1);
    // The event gives a list where the top level gives a single mapping; both forms end up in the
    // same kind of vector.
    const std::vector<PlatformFailure> &f = r.scenario->timeline[0].platform_failures;
    ASSERT_EQ(f.size(), 2u);
    // A times of -1 is taken and kept as written, while 0 is refused in RejectsWhatCannotBeMeant.
    EXPECT_EQ(f[0].times, -1);
    // Sensor_Read states no code, so this pins the default of -1.
    EXPECT_EQ(f[0].code, -1);
    EXPECT_EQ(f[1].after, 4);
    EXPECT_EQ(f[1].code, 3);
    // Pins the size of the import list: adding or dropping a platform call means changing this
    // number too.
    EXPECT_EQ(platform_imports().size(), 69u);
    for (const std::string &name : platform_imports()) EXPECT_TRUE(is_platform_import(name));
}

TEST(PlatformFailureSection, AnUnknownNameIsALocatedErrorWithTheNearestNames) {
    const ReadResult r =
        read_scenario("timeline:\n  - at: 1\n    platform_failure: {call: API_ISP_GetAEInfo}\n",
                      "f.yaml");
    ASSERT_FALSE(r.scenario);
    EXPECT_THAT(r.error, StartsWith("f.yaml:3: 'API_ISP_GetAEInfo' is not a platform call"));
    // The wrong name differs from the real one only in the case of one letter, so the search for
    // near names has to offer it.
    EXPECT_THAT(r.error, HasSubstr("nearest: API_ISP_GetAeInfo"));
}

// timing: any import with a duration and its unit, at the top and in events; 0 ends one.
TEST(TimingSection, TakesDurationsWithUnitsAtTopLevelAndInEvents) {
    const ReadResult r = read_scenario(R"(
timing:
  API_ISP_Run: 15ms
  Sensor_Read: 200us
timeline:
  - at: 1
    timing: {QV_ISP_LoadNightCfg: 0.3s, API_ISP_Run: 0}
)",
                                       "f.yaml");
    ASSERT_TRUE(r.scenario) << r.error;
    ASSERT_EQ(r.scenario->timing.size(), 2u);
    EXPECT_EQ(r.scenario->timing[0].call, "API_ISP_Run");
    // 15 ms is 15 x 1000 = 15000 us: durations are held in microseconds whatever unit the scenario
    // used.
    EXPECT_EQ(r.scenario->timing[0].us, 15000u);
    EXPECT_EQ(r.scenario->timing[1].us, 200u);
    const std::vector<CallTiming> &t = r.scenario->timeline[0].timing;
    ASSERT_EQ(t.size(), 2u);
    // A decimal fraction is allowed: 0.3 s must come out as exactly 300000 us, with nothing lost
    // to rounding.
    EXPECT_EQ(t[0].us, 300000u);
    // A bare 0 needs no unit, unlike the bare 15 that the next test refuses.
    EXPECT_EQ(t[1].us, 0u);
    EXPECT_EQ(t[1].line, 7);
}

TEST(TimingSection, RejectsUnknownCallsAndDurationsWithoutAUnit) {
    // A whole scenario in one string, and the beginning of the message it must be refused with.
    struct Case {
        const char *text;
        const char *error;
    };
    // Each text is wrong in one way: a misspelt call, no unit, a space before the unit, a negative
    // value, a fraction of a microsecond, an unknown unit, and a list in place of the mapping.
    const Case cases[] = {
        {"timing: {API_ISP_Rum: 15ms}",
         "f.yaml:1: 'API_ISP_Rum' is not a platform call of the module (nearest: API_ISP_Run"},
        {"timing: {API_ISP_Run: 15}",
         "f.yaml:1: timing of API_ISP_Run must be a duration with its unit"},
        {"timing: {API_ISP_Run: 15 ms}",
         "f.yaml:1: timing of API_ISP_Run must be a duration with its unit"},
        {"timing: {API_ISP_Run: -1ms}",
         "f.yaml:1: timing of API_ISP_Run must be a duration with its unit"},
        {"timing: {API_ISP_Run: 0.5us}",
         "f.yaml:1: timing of API_ISP_Run must be a duration with its unit"},
        {"timing: {API_ISP_Run: 2h}",
         "f.yaml:1: timing of API_ISP_Run must be a duration with its unit"},
        {"timing: [API_ISP_Run]",
         "f.yaml:1: timing must be a mapping of platform calls to durations"},
    };
    for (const Case &c : cases) {
        const ReadResult r = read_scenario(c.text, "f.yaml");
        EXPECT_FALSE(r.scenario) << c.text;
        // Only the start is compared, so the rest of the message, such as further near names, may
        // change without breaking the test.
        EXPECT_THAT(r.error, StartsWith(c.error)) << c.text;
    }
}

TEST(PlatformFailureSection, RejectsWhatCannotBeMeant) {
    struct Case {
        const char *text;
        const char *error;
    };
    // Wherever a call is given it is a known one, so the refusal must come from the other key.
    // Zero is refused for code and times, a negative number for after; a missing call and an
    // unknown key are errors as well.
    const Case cases[] = {
        {"platform_failure: {call: API_ISP_Run, code: 0}",
         "f.yaml:1: platform_failure code must not be 0"},
        {"platform_failure: {call: API_ISP_Run, times: 0}",
         "f.yaml:1: platform_failure times must not be 0"},
        {"platform_failure: {call: API_ISP_Run, after: -1}",
         "f.yaml:1: platform_failure after -1 is out of range"},
        {"platform_failure: {code: -1}", "f.yaml:1: platform_failure needs 'call'"},
        {"platform_failure: {call: API_ISP_Run, when: 3}", "f.yaml:1: unknown key 'when'"},
    };
    for (const Case &c : cases) {
        const ReadResult r = read_scenario(c.text, "f.yaml");
        // The text is printed on failure because the loop itself doesn't show which case went
        // wrong.
        EXPECT_FALSE(r.scenario) << c.text;
        EXPECT_THAT(r.error, StartsWith(c.error)) << c.text;
    }
}

TEST(ExpectSection, ReadsEveryKindOfCheck) {
    // Event checks and whole-run checks are mixed on purpose; the indexes used below follow the
    // order in which they are written here.
    const ReadResult r = read_scenario(R"(
timeline:
  - at: 2
    expect:
      - loaded: low light
        within: 3
      - load_failed: QV_ISP_LoadDayCfg
        times: {min: 2}
      - resets: {max: 1}
        within: 5
expect:
  - loaded: QV_ISP_LoadNightCfg
    never: true
  - calls: {API_ISP_Run: {min: 10}, FH_VPSS_Reset: 0}
  - final: {wb_mode: auto, set_kind: high temperature, luma_target: 60}
  - switches: [QV_ISP_LoadDayHighTMPCfg, normal]
  - no_calls_after_exit: true
  - init: failed
)",
                                       "e.yaml");
    ASSERT_TRUE(r.scenario) << r.error;
    const std::vector<Expectation> &top = r.scenario->expect;
    // Six list items give nine expectations, since calls and final yield one for each name they
    // hold: 1 loaded, 2 calls, 3 final fields, then switches, no_calls_after_exit and init. Thus
    // index 3 is wb_mode, 6 is switches and 8 is init.
    ASSERT_EQ(top.size(), 9u);
    EXPECT_EQ(top[0].kind, Expectation::Kind::Loaded);
    // 'never: true' has no flag of its own here: it is stored as a count of at most 0.
    EXPECT_EQ(top[0].count.max, 0);
    EXPECT_EQ(top[1].call, "API_ISP_Run");
    EXPECT_EQ(top[1].count.min, 10);
    // With min alone there is no upper bound.
    EXPECT_FALSE(top[1].count.max);
    EXPECT_EQ(top[3].field, "wb_mode");
    // A final-state check keeps its wanted value in the same count range, with names turned into
    // numbers: auto is 1 here, and high temperature, at the next index, is 2.
    EXPECT_EQ(top[3].count.min, 1);
    EXPECT_EQ(top[4].count.min, 2);
    EXPECT_EQ(top[6].kind, Expectation::Kind::Switches);
    ASSERT_EQ(top[6].order.size(), 2u);
    // An entry of switches may be a loader's name or the name of a set; 'normal' becomes kind 0.
    EXPECT_EQ(top[6].order[1].kind, 0);
    EXPECT_FALSE(top[8].init_ok);
    const std::vector<Expectation> &event = r.scenario->timeline[0].expect;
    ASSERT_EQ(event.size(), 3u);
    // Low light is kind 1, between normal (0) and high temperature (2).
    EXPECT_EQ(event[0].load.kind, 1);
    EXPECT_EQ(*event[0].within, 3);
    EXPECT_EQ(event[1].count.min, 2);
    // A check on resets is told apart by the counter's name, held as text.
    EXPECT_EQ(event[2].counter, "resets");
    EXPECT_EQ(event[2].line, 9);
}

// The waits a check may bound: any host call the camera makes or platform call, and Exit's.
// The host calls a max_wait may name are the virtual camera's own repertoire: each is an exported
// function of the table of calls (the video inversion by its slot's name, its entry point's
// without the prefix), so that a renamed or dropped export cannot linger here.
TEST(ExpectSection, HostCallsAreExportsOfTheTableOfCalls) {
    for (const std::string &name : host_call_names()) {
        const base::CallFacts *f =
            base::facts_of(name == "SetVideoInversion" ? "QV_SetVideoInversion" : name);
        // An ASSERT, because f is dereferenced next; the first name without an entry ends the
        // test.
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->side, base::Side::Host) << name;
        // Being listed on the host side is not enough: an entry of kind Data is refused too, as a
        // wait bound needs something that is called.
        EXPECT_NE(f->result, base::ResultKind::Data) << name;
    }
}

TEST(ExpectSection, ReadsWaitBoundsWithUnits) {
    const ReadResult r = read_scenario(R"(
expect:
  - max_wait: {call: QV_SyncImageParam, at_most: 16ms}
  - max_wait: {call: Sensor_Read, at_most: 200us}
  - exit_within: 1ms
)",
                                       "f.yaml");
    ASSERT_TRUE(r.scenario) << r.error;
    const std::vector<Expectation> &e = r.scenario->expect;
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, Expectation::Kind::MaxWait);
    EXPECT_EQ(e[0].call, "QV_SyncImageParam");
    // 16 ms is held as 16000 us. max_wait and exit_within share this field, so the 1 ms of the
    // last check reads 1000.
    EXPECT_EQ(e[0].at_most_us, 16000u);
    EXPECT_EQ(e[1].at_most_us, 200u);
    // exit_within is a kind of its own and takes a bare duration, with no call to name.
    EXPECT_EQ(e[2].kind, Expectation::Kind::ExitWithin);
    EXPECT_EQ(e[2].at_most_us, 1000u);
}

TEST(ExpectSection, RejectsChecksThatCannotBeMeant) {
    // As in the other tables: the scenario text, then the beginning of the error it must give.
    struct Case {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {"timeline:\n  - at: 1\n    expect: [{final: {mirror: 1}}]",
         "f.yaml:3: 'final' is checked for the whole run"},
        {"expect: [{resets: 1, loads: 2}]", "f.yaml:1: an expectation states one thing (found 2)"},
        {"expect: [{loaded: QV_ISP_LoadDawnCfg}]",
         "f.yaml:1: loaded 'QV_ISP_LoadDawnCfg' is neither a loader"},
        {"expect: [{final: {brightness: 3}}]", "f.yaml:1: unknown final-state field 'brightness'"},
        // A value the field never holds fails as the scenario is read, not after the run.
        {"expect: [{final: {set_kind: 9}}]", "f.yaml:1: set_kind 9 is out of range (from 0 to 3)"},
        {"expect: [{final: {mirror: 2}}]", "f.yaml:1: mirror 2 is out of range (from 0 to 1)"},
        {"expect: [{final: {luma_target: {min: 50, max: 300}}}]",
         "f.yaml:1: luma_target max 300 is out of range (from 0 to 255)"},
        {"expect: [{calls: {API_ISP_Ran: 3}}]",
         "f.yaml:1: 'API_ISP_Ran' is not a platform call of the module (nearest: API_ISP_Run"},
        {"expect: [{resets: {min: 3, max: 1}}]", "f.yaml:1: resets has min above max"},
        {"expect: [{resets: 1, never: true}]",
         "f.yaml:1: 'times' and 'never' go with loaded or load_failed"},
        {"expect: [{init: maybe}]",
         "f.yaml:1: init must be a whole number (decimal, or hexadecimal as 0x4c) or one of 'ok' 'failed'"},
        {"expect: [{max_wait: {call: set_brightnes, at_most: 1ms}}]",
         "f.yaml:1: 'set_brightnes' is neither a host call"},
        {"expect: [{max_wait: {call: QV_ISP_Exit}}]",
         "f.yaml:1: max_wait needs 'call' and 'at_most'"},
        {"expect: [{max_wait: {call: QV_ISP_Exit, at_most: 16}}]",
         "f.yaml:1: max_wait at_most must be a duration with its unit"},
        {"timeline:\n  - at: 1\n    expect: [{exit_within: 1ms}]",
         "f.yaml:3: 'exit_within' is checked for the whole run"},
        {"expect: [{frame: {mean_luma: [1, 2]}}]", "f.yaml:1: frame needs 'at'"},
        {"expect: [{frame: {at: 3}}]", "f.yaml:1: frame states nothing about the frame"},
        {"expect: [{frame: {at: 3, mean_luma: [200, 100]}}]",
         "f.yaml:1: frame mean_luma has LO above HI"},
        {"expect: [{frame: {at: 3, mean_luma: 100}}]",
         "f.yaml:1: frame mean_luma must be [LO, HI]"},
        {"expect: [{frame: {at: 3, mean_luma: [0, 300]}}]",
         "f.yaml:1: frame mean_luma HI 300 is out of range (from 0 to 255)"},
        {"expect: [{frame: {at: 3, colour: grey}}]",
         "f.yaml:1: frame colour must be a whole number (decimal, or hexadecimal as 0x4c) or one of 'mono' 'colour', not 'grey'"},
        {"expect: [{frame: {at: 3, sharp: true}}]", "f.yaml:1: unknown key 'sharp' in frame"},
        {"expect: [{frame: {at: 3, mirrored: true}, within: 2}]",
         "f.yaml:1: 'frame' takes no 'within'"},
    };
    for (const Case &c : cases) {
        const ReadResult r = read_scenario(c.text, "f.yaml");
        EXPECT_FALSE(r.scenario) << c.text;
        EXPECT_THAT(r.error, StartsWith(c.error)) << c.text;
    }
}

// What a final-state check expected and found, both as the scenario writes them: names for
// the fields that have names, the factor beside a gain in 1/64 steps.
TEST(ExpectationResults, SayNamesAndGainFactorsBothWays) {
    // Four fields ask for a single value and luma_target for a minimum, so that both wordings of a
    // check's name appear in the results.
    const ReadResult r = read_scenario(
        "expect:\n  - final: {wb_mode: manual, contrast_mode: table, set_kind: low light, "
        "sensor_gain: 64, luma_target: {min: 50}}\n",
        "f.yaml");
    ASSERT_TRUE(r.scenario) << r.error;
    // The run stays empty: what these checks find comes from final_state alone.
    base::Run run;
    RunFacts facts;
    facts.run = &run;
    // The same number has different names in different fields: 1 is auto for wb_mode, while 0 is
    // manual for contrast_mode.
    facts.final_state.awb_cfg.u32Mode = 1;
    facts.final_state.contrast.u32Mode = 0;
    facts.final_state.hex_file_type = 2;
    // In steps of 1/64 this is 992 / 64 = 15.5, printed as 15.50x; the wanted 64 is 1.00x.
    facts.final_state.ae_info.u32SensorGain = 992;
    // 70 satisfies 'at least 50', yet the value found must still be reported.
    facts.final_state.ae_cfg.u08LumaRef = 70;
    const std::vector<CheckResult> results = check_expectations(*r.scenario, facts);
    // One result for each final field, in the scenario's order. The ASSERT also keeps the loop
    // below from running past the five entries of expected.
    ASSERT_EQ(results.size(), 5u);
    // The check's name first, then what was found.
    const std::pair<const char *, const char *> expected[] = {
        {"final wb_mode manual", "auto"},
        {"final contrast_mode table", "manual"},
        {"final set_kind low light", "high temperature"},
        {"final sensor_gain 64 (1.00x)", "992 (15.50x)"},
        {"final luma_target at least 50", "70"},
    };
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].name, expected[i].first);
        EXPECT_EQ(results[i].found, expected[i].second);
    }
    EXPECT_THAT(expectation_table(results, "f.yaml"), HasSubstr("final wb_mode manual"));
}

// A wait bound holds for the longest of the matching calls, host calls and platform calls alike,
// in the check's window; none at all is a failure, not a pass.
TEST(ExpectationResults, WaitBoundsTakeTheLongestCall) {
    // set_brightness is called twice below, Sensor_Read once and set_Contrast not at all, which
    // gives the three wordings of a max_wait result.
    const ReadResult r = read_scenario(R"(
expect:
  - max_wait: {call: set_brightness, at_most: 20ms}
  - max_wait: {call: Sensor_Read, at_most: 1ms}
  - max_wait: {call: set_Contrast, at_most: 1ms}
  - exit_within: 1ms
)",
                                       "f.yaml");
    ASSERT_TRUE(r.scenario) << r.error;
    base::Run run;
    // A platform call goes into run.calls; the host calls below go into facts.host_calls. A wait
    // bound has to look in both. This one lasts 1200 - 1000 = 200 us.
    base::Call read;
    read.fn = "Sensor_Read";
    read.begin_us = 1000;
    read.end_us = 1200;
    run.calls.push_back(read);
    RunFacts facts;
    facts.run = &run;
    // The run ends at 10 s, well after the last call, so no call is cut off by the end of the
    // window.
    facts.end_us = 10000000;
    // The first element spells out std::tuple and so fixes the type for the braced ones after it.
    // The calls last 5000, 21000 and 900 us.
    for (const auto &[fn, begin, end] : {std::tuple{"set_brightness", 0, 5000},
                                         {"set_brightness", 9000, 30000},
                                         {"QV_ISP_Exit", 40000, 40900}}) {
        base::Call c;
        c.fn = fn;
        c.side = base::Side::Host;
        c.begin_us = begin;
        c.end_us = end;
        facts.host_calls.push_back(c);
    }
    const std::vector<CheckResult> results = check_expectations(*r.scenario, facts);
    ASSERT_EQ(results.size(), 4u);
    // The second call takes 30000 - 9000 = 21000 us, above the bound of 20 ms; the short first
    // call doesn't make up for it.
    EXPECT_FALSE(results[0].passed);
    EXPECT_EQ(results[0].found, "longest 21 ms of 2 calls");
    EXPECT_TRUE(results[1].passed);
    // With a single match the time stands alone, without 'longest' or a number of calls.
    EXPECT_EQ(results[1].found, "200 us");
    EXPECT_FALSE(results[2].passed);
    EXPECT_EQ(results[2].found, "no call");
    // Exit takes 900 us, within its bound of 1000 us.
    EXPECT_TRUE(results[3].passed);
    EXPECT_EQ(results[3].name, "Exit returns within 1 ms");
}

// A frame check holds when each part it states holds on the frame at its time (the first taken
// at or after it), and says what it measured either way; no frame is a failure.
TEST(ExpectationResults, FrameChecksPrintWhatTheFrameShows) {
    // The times are chosen around the three frames below: 10 and 9.95 both lead to the frame at
    // 10.05 s, 20 to the one at 20.05 s, and 30 lies past the last frame.
    const ReadResult r = read_scenario(R"(
expect:
  - frame: {at: 10, mean_luma: [100, 140], colour: colour, mirrored: false}
  - frame: {at: 10, mean_luma: [130, 140]}
  - frame: {at: 20, colour: colour, noise_at_most: 2}
  - frame: {at: 20, colour: mono, brighter_than: 10, flipped: true}
  - frame: {at: 9.95, clipped_at_most: 0.01, darker_than: 20}
  - frame: {at: 30, mean_luma: [0, 255]}
)",
                                       "f.yaml");
    ASSERT_TRUE(r.scenario) << r.error;
    base::Run run;
    // An origin other than 0 shows that times are counted from it and not from the clock's zero.
    run.origin_us = 1000;
    // Makes a sample at t seconds after the origin and adds it to the run. Clipping is the same
    // 0.02 in each frame, so the clipped check depends only on its bound.
    const auto frame = [&](double t, double luma, double chroma, double noise, bool flipped) {
        base::FrameSample f;
        // For t = 5 this gives 1000 + 5000000 = 5001000 us.
        f.t_us = run.origin_us + static_cast<std::int64_t>(t * 1e6);
        f.mean_luma = luma;
        f.chroma = chroma;
        f.noise = noise;
        f.clipped = 0.02;
        f.targets = true;
        f.flipped = flipped;
        run.frames.push_back(f);
    };
    // This frame comes before each time asked for; a search for the nearest earlier frame, or one
    // that took the first of the run, would show its luma of 90.
    frame(5, 90, 8, 0.5, false);
    frame(10.05, 120, 8, 0.5, false);
    // A chroma of 0.2 must read as mono, where the 8 of the other frames reads as colour.
    frame(20.05, 125, 0.2, 4.5, true);
    RunFacts facts;
    facts.run = &run;
    const std::vector<CheckResult> results = check_expectations(*r.scenario, facts);
    ASSERT_EQ(results.size(), 6u);
    // Whether the check passes, its name, and what it measured. One part that fails is enough: in
    // the fifth check 120 is darker than 125, but clipping of 0.02 exceeds 0.01. In the fourth,
    // 125 is compared with the 120 of the frame found for 10 s. The last range would admit any
    // luma, so only the lack of a frame fails it.
    const std::tuple<bool, const char *, const char *> expected[] = {
        {true, "frame at 10 s: mean luma 100..140, colour, not mirrored",
         "mean luma 120.00, colour (chroma 8.00), not mirrored (the frame at 10.05 s)"},
        {false, "frame at 10 s: mean luma 130..140", "mean luma 120.00 (the frame at 10.05 s)"},
        {false, "frame at 20 s: colour, noise at most 2",
         "mono (chroma 0.20), noise 4.50 (the frame at 20.05 s)"},
        {true, "frame at 20 s: mono, flipped, brighter than at 10 s",
         "mono (chroma 0.20), flipped, mean luma 125.00 against 120.00 at 10.05 s (the frame at 20.05 s)"},
        {false, "frame at 9.95 s: clipped at most 0.01, darker than at 20 s",
         "clipped 0.0200, mean luma 120.00 against 125.00 at 20.05 s (the frame at 10.05 s)"},
        {false, "frame at 30 s: mean luma 0..255", "no frame at or after 30.00 s"},
    };
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].passed, std::get<0>(expected[i])) << i;
        EXPECT_EQ(results[i].name, std::get<1>(expected[i])) << i;
        EXPECT_EQ(results[i].found, std::get<2>(expected[i])) << i;
    }
}

// ---- The trace writer on a run made by hand ----

// end < 0: the call had not returned.
base::Call call(const char *fn, std::uint32_t thread, std::int64_t begin, std::int64_t end) {
    base::Call c;
    c.fn = fn;
    c.thread = thread;
    c.begin_us = static_cast<double>(begin);
    // An open call carries an end of 0, so its end time must not be used without looking at
    // 'returned'.
    c.end_us = end < 0 ? 0 : static_cast<double>(end);
    c.returned = end >= 0;
    return c;
}

TEST(TraceWriter, LockHoldsFollowTheStepAndTheRegisterAccesses) {
    base::Run run;
    // Times are in microseconds, and the calls of one thread follow each other closely, so that
    // only their names and thread can decide what belongs to a hold.
    run.calls = {
        call("API_ISP_Run", 2, 100, 110),  // a step: Run, the VI state, the clean-up
        call("API_ISP_GetVIState", 2, 111, 112),
        call("API_ISP_CLEAN_CIRCLUAR_BUFF", 2, 112, 115),
        call("API_ISP_DetectPicSize", 2, 116, 117),  // after the lock
        call("Sensor_Read", 3, 120, 121),            // a block read of the worker
        call("Sensor_Read", 3, 121, 122),
        call("API_ISP_GetVIState", 3, 123, 124),  // not a step's: outside the lock
        call("API_ISP_Run", 2, 130, -1),          // not returned: no hold
    };
    const std::vector<trace::LockHold> holds = trace::lock_holds(run);
    // One hold for the step on thread 2 and one for the reads on thread 3.
    ASSERT_EQ(holds.size(), 2u);
    EXPECT_EQ(holds[0].thread, 2u);
    EXPECT_EQ(holds[0].begin_us, 100);
    // The hold lasts to the end of the clean-up at 115, not just to the return of Run at 110, and
    // the call that starts at 116 doesn't lengthen it.
    EXPECT_EQ(holds[0].end_us, 115);
    EXPECT_EQ(holds[1].thread, 3u);
    EXPECT_EQ(holds[1].begin_us, 120);
    // Two reads in a row make one hold, 120 to 122; the VI state call at 123 is left out because
    // no Run opened a step on this thread.
    EXPECT_EQ(holds[1].end_us, 122);
}

TEST(ThreadRoles, FollowWhatEachThreadCallsHostFirst) {
    // Thread 5 calls first but shows its role only with its second call, so roles can't be settled
    // from a thread's first call.
    const std::vector<base::Call> calls = {
        call("GetSysInfo", 5, 0, 1),    // the worker, before it shows its role
        call("API_ISP_Init", 1, 1, 2),  // the host
        call("API_ISP_Run", 4, 2, 3),        call("QV_GET_ChangeResolutionFlag", 5, 3, 4),
        call("Sensor_Read", 9, 4, 5),  // a thread that shows no role
        call("QV_GET_IRCUT_VALUE", 6, 5, 6), call("API_ISP_Run", 8, 6, 7),  // a second run loop
    };
    // The 1 is the id of the thread that must come out as the host.
    const std::vector<base::ThreadInfo> roles = base::thread_roles(calls, 1);
    ASSERT_EQ(roles.size(), 6u);
    // The order is by role, not by id or first call: host, run loops, worker, watcher, then the
    // thread without a role. A second thread in the same role gets '#2', and one with no role is
    // named by its id.
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {1, "host (camera application)"},      {4, "run loop (isp_proc)"},
        {8, "run loop (isp_proc) #2"},         {5, "adaptive worker (isp_DynamicLoadHEXProc)"},
        {6, "settings watcher (QV_ISP_Proc)"}, {9, "module thread 9"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(roles[i].id, expected[i].first) << i;
        EXPECT_EQ(roles[i].name, expected[i].second) << i;
    }
}

TEST(TraceWriter, WritesNamedTracksSlicesInstantsAndCountersRelativeToTheOrigin) {
    base::Run run;
    run.name = "hand-made";
    // Times in the trace count from here, so a call at 1100 must be written at 100.
    run.origin_us = 1000;
    run.threads = {{2, "run loop"}, {7, "host"}};
    run.calls = {call("API_ISP_Run", 2, 1100, 1110), call("LogTrace", 7, 1200, -1)};
    // The quote and the line break have to be escaped and the stray byte replaced for the output
    // to be valid JSON.
    run.calls[1].text = "a \"quoted\"\nline \xff";  // text the module wrote, not valid UTF-8
    run.calls[1].args = {3, -4};
    base::StepSample s;
    // The sample is taken at 1110, just as the Run call ends; its step number is the one expected
    // on that call's slice.
    s.t_us = 1110;
    s.step = 1;
    s.sensor_temperature = 50;
    run.samples = {s};
    base::RunEvent e;
    // The latest time in the run, which makes it the end of the trace for the call that never
    // returned: that slice runs from 200 to 300.
    e.t_us = 1300;
    e.kind = base::EventKind::Reset;
    e.text = "reset";
    e.thread = 2;
    run.events = {e};
    std::ostringstream out;
    trace::write_trace_json(out, run);
    // parse throws on malformed JSON or invalid UTF-8, so this line alone tests the escaping of
    // the text above.
    const nlohmann::json j = nlohmann::json::parse(out.str());
    int slices = 0, instants = 0, counters = 0, names = 0;
    for (const auto &ev : j.at("traceEvents")) {
        const std::string ph = ev.at("ph");
        // In the trace event format X is a complete slice, i an instant, C a counter and M
        // metadata.
        if (ph == "X") {
            ++slices;
            if (ev.at("name") == "API_ISP_Run") {
                EXPECT_EQ(ev.at("ts"), 100);
                EXPECT_EQ(ev.at("dur"), 10);
                EXPECT_EQ(ev.at("args").at("step"), 1);
            }
            if (ev.at("name") == "LogTrace") {
                EXPECT_EQ(ev.at("args").at("returned"), false);
                EXPECT_EQ(ev.at("dur"), 300 - 200);  // up to the end of the trace
                EXPECT_EQ(ev.at("args").at("args"), nlohmann::json({3, -4}));
                // The comparison stops before the invalid byte, leaving open what the writer puts
                // in its place.
                EXPECT_THAT(ev.at("args").at("text").get<std::string>(),
                            StartsWith("a \"quoted\"\nline "));
            }
        }
        if (ph == "i") {
            ++instants;
            // The instant sits on the thread of its event, and the scope 't' confines its mark to
            // that thread's track.
            EXPECT_EQ(ev.at("tid"), 2);
            EXPECT_EQ(ev.at("s"), "t");
        }
        if (ph == "C") ++counters;
        // Metadata events can name other things than threads, so the name is checked as well.
        if (ph == "M" && ev.at("name") == "thread_name") ++names;
    }
    EXPECT_EQ(slices, 3);  // two calls and the step's lock hold
    EXPECT_EQ(instants, 1);
    EXPECT_EQ(counters, 1);
    EXPECT_EQ(names, 3);  // two threads and the lock
}

}  // namespace
}  // namespace ispctl::vcam
