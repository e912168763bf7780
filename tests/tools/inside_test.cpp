// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The inside view of a run against the real module: the trace and the metadata read back and
// checked against the simulator's journal, -v showing every platform call, and the tool's exit
// status and JUnit file for expectations that fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim.h"
#include "support/files.h"
#include "tools/ispctl-sim/camera/camera.h"

namespace ispctl::vcam {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// A short run with something of everything: a user change, a failed and a successful load, a
// failure burst with a reset, a platform fault, a light ramp, a resolution change, four
// orientation calls with manual white balance, and a note with quotes and a line feed.
constexpr const char *kScenario = R"(
name: "Inside"
speed: 20
duration: 14
scene: {light: 1.0, sensor_temperature: 45, day_night: day}
timeline:
  - at: 1
    note: "Say \"cheese\"\nand smile"
    set: {brightness: 160}
  - at: 2
    loader_failure: {loader: QV_ISP_LoadDayHighTMPCfg, times: 1}
    scene: {sensor_temperature: 85}
  - at: 6
    isp_failures: {steps: 8, bad_picture: true}
  - at: 9
    platform_failure: {call: API_ISP_GetAeInfo, times: 2}
    scene: {light: {to: 0.5, over: 2}}
  - at: 10
    resolution: {width: 1280, height: 720}
    set: {wb_mode: manual}
  - at: 11
    set: {orientation: 1}
  - at: 11.5
    set: {orientation: 2}
  - at: 12
    set: {orientation: 3}
  - at: 12.5
    set: {orientation: 0}
expect:
  - resets: 1
  - load_failed: QV_ISP_LoadDayHighTMPCfg
    times: 1
)";

using support::read_file;
using support::TempDir;

// One run of kScenario, shared by the tests that read its files back.
class InsideRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const ReadResult read = read_scenario(kScenario, "inside.yaml");
        ASSERT_TRUE(read.scenario.has_value()) << read.error;
        std::FILE *out = std::tmpfile();
        Options options;
        options.module_path = ISPCTL_MODULE;
        options.hex_log = "";
        options.capture_stdout = false;
        options.out = out;
        options.verbose = true;
        options.trace = dir_->file("run.json");
        options.metadata = dir_->file("run.jsonl");
        options.junit = dir_->file("run.xml");
        options.report_svg = dir_->file("run.svg");
        status_ = run_camera(*read.scenario, options);
        journal_ = new std::vector<sim::Call>(sim::journal());
        std::rewind(out);
        std::string text;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
        std::fclose(out);
        console_ = new std::string(text);
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete journal_;
        delete console_;
    }

    static TempDir *dir_;
    static int status_;
    static std::vector<sim::Call> *journal_;
    static std::string *console_;
};
TempDir *InsideRun::dir_ = nullptr;
int InsideRun::status_ = -1;
std::vector<sim::Call> *InsideRun::journal_ = nullptr;
std::string *InsideRun::console_ = nullptr;

TEST_F(InsideRun, TraceHasEveryCallOnceOnItsThreadNestedAndCountersInTimeOrder) {
    ASSERT_EQ(status_, kExitOk) << *console_;
    const json trace = json::parse(read_file(dir_->file("run.json")));
    const json &events = trace.at("traceEvents");

    std::map<long long, std::string> thread_names;
    std::map<long long, std::vector<const json *>> slices;  // calls, per thread, in file order
    std::vector<const json *> lock;
    std::vector<const json *> host_calls;  // the host's calls into the module, entry to return
    std::map<std::string, double> last_counter_ts;
    for (const json &e : events) {
        const std::string ph = e.at("ph");
        if (ph == "M" && e.at("name") == "thread_name")
            thread_names[e.at("tid").get<long long>()] = e.at("args").at("name");
        if (ph == "X" && e.at("cat") == "lock")
            lock.push_back(&e);
        else if (ph == "X" && e.at("cat") == "camera")
            host_calls.push_back(&e);
        else if (ph == "X")
            slices[e.at("tid").get<long long>()].push_back(&e);
        if (ph == "C") {
            const std::string name = e.at("name");
            const double ts = e.at("ts");
            if (last_counter_ts.count(name) != 0) {
                EXPECT_GE(ts, last_counter_ts[name]) << name;
            }
            last_counter_ts[name] = ts;
        }
    }
    for (const char *counter : {"sensor temperature", "light", "gain", "luma target"})
        EXPECT_EQ(last_counter_ts.count(counter), 1u) << counter;
    // Init, the first host call, is a slice on the host's track that holds its platform calls.
    ASSERT_FALSE(host_calls.empty());
    EXPECT_EQ(host_calls.front()->at("name"), "camera: QV_ISP_Init");
    EXPECT_EQ(host_calls.front()->at("tid").get<long long>(),
              static_cast<long long>(journal_->front().thread));

    // Every journal call is one slice, on its own thread's track, in the journal's order and at
    // the journal's times (relative to the first call).
    std::map<long long, std::vector<const sim::Call *>> by_thread;
    for (const sim::Call &c : *journal_) by_thread[c.thread].push_back(&c);
    std::size_t total = 0;
    for (const auto &[tid, calls] : slices) total += calls.size();
    EXPECT_EQ(total, journal_->size());
    ASSERT_FALSE(journal_->empty());
    const double first_ts = [&] {
        for (const json *s : slices[journal_->front().thread]) return s->at("ts").get<double>();
        return 0.0;
    }();
    for (const auto &[tid, calls] : by_thread) {
        ASSERT_EQ(thread_names.count(tid), 1u) << "thread " << tid << " has no named track";
        const std::vector<const json *> &track = slices[tid];
        ASSERT_EQ(track.size(), calls.size()) << thread_names[tid];
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const json &s = *track[i];
            ASSERT_EQ(s.at("name"), calls[i]->fn) << thread_names[tid] << " call " << i;
            EXPECT_EQ(s.at("args").at("result"), calls[i]->result);
            EXPECT_EQ(s.at("ts").get<double>() - first_ts,
                      static_cast<double>(calls[i]->begin_us) -
                          static_cast<double>(journal_->front().begin_us));
            if (!calls[i]->args.empty()) {
                EXPECT_EQ(s.at("args").at("args"), calls[i]->args);
            }
        }
        // Properly nested: each slice ends before the next one on the track begins, or inside the
        // enclosing one.
        std::vector<double> open_ends;
        for (const json *s : track) {
            const double ts = s->at("ts"), end = ts + s->at("dur").get<double>();
            while (!open_ends.empty() && open_ends.back() <= ts) open_ends.pop_back();
            if (!open_ends.empty()) {
                EXPECT_LE(end, open_ends.back()) << thread_names[tid] << " " << s->at("name");
            }
            open_ends.push_back(end);
        }
    }
    // The roles.
    std::vector<std::string> names;
    for (const auto &[tid, name] : thread_names) names.push_back(name);
    EXPECT_THAT(names,
                ::testing::IsSupersetOf({HasSubstr("host"), HasSubstr("run loop"),
                                         HasSubstr("adaptive worker"), HasSubstr("gIspMutex")}));
    // The lock is held by one thread at a time.
    ASSERT_FALSE(lock.empty());
    std::sort(lock.begin(), lock.end(),
              [](const json *a, const json *b) { return a->at("ts") < b->at("ts"); });
    for (std::size_t i = 1; i < lock.size(); ++i)
        EXPECT_LE(lock[i - 1]->at("ts").get<double>() + lock[i - 1]->at("dur").get<double>(),
                  lock[i]->at("ts").get<double>());
    // Instants for the load, the failed load, the reset, the six user changes and the faults.
    std::map<std::string, int> instants;
    for (const json &e : events)
        if (e.at("ph") == "i") ++instants[e.at("cat").get<std::string>()];
    EXPECT_EQ(instants["reset"], 1);
    EXPECT_GE(instants["load"], 2);
    EXPECT_EQ(instants["user"], 6);
    EXPECT_EQ(instants["fault"], 3);
}

TEST_F(InsideRun, MetadataLinesParseAndMatchTheJournal) {
    ASSERT_EQ(status_, kExitOk) << *console_;
    std::istringstream lines(read_file(dir_->file("run.jsonl")));
    std::string line;
    double last_t = -1e9;
    std::size_t steps = 0, loads = 0, failed_loads = 0, frames = 0;
    bool note_round_trips = false, ramp = false;
    std::size_t burst_steps = 0;
    while (std::getline(lines, line)) {
        const json j = json::parse(line);
        EXPECT_GE(j.at("t").get<double>(), last_t);
        last_t = j.at("t");
        if (j.at("type") == "step") {
            ++steps;
            EXPECT_EQ(j.at("step").get<unsigned>() % 50, 0u);
            for (const char *key :
                 {"scene", "exposure_lines", "gain", "luma_target", "wb_gains", "set", "noise"})
                EXPECT_TRUE(j.contains(key)) << key;
        } else if (j.at("type") == "frame") {
            ++frames;
            EXPECT_TRUE(j.at("frame").contains("mean_luma")) << line;
        } else if (j.at("kind") == "load") {
            ++(j.at("result") == 0 ? loads : failed_loads);
        } else if (j.at("kind") == "note") {
            note_round_trips = j.at("text") == "Say \"cheese\"\nand smile";
        } else if (j.at("kind") == "scene") {
            ramp = ramp || j.at("text") == "light -> 0.5 over 2 s";
        } else if (j.at("kind") == "isp") {
            EXPECT_EQ(j.at("name"), "failed_steps");
            std::size_t n = 0;
            EXPECT_EQ(std::sscanf(j.at("text").get<std::string>().c_str(), "%zu failed ISP step",
                                  &n),
                      1)
                << line;
            burst_steps += n;
        }
    }
    std::size_t journal_loads = 0, journal_failed = 0;
    for (const sim::Call &c : *journal_)
        if (c.fn.find("Load") != std::string::npos && c.fn.find("Cfg") != std::string::npos)
            ++(c.result == 0 ? journal_loads : journal_failed);
    EXPECT_EQ(loads, journal_loads);
    EXPECT_EQ(failed_loads, journal_failed);
    EXPECT_EQ(failed_loads, 1u);
    EXPECT_GE(frames, 1u);  // one at the start at least
    EXPECT_TRUE(note_round_trips);
    EXPECT_TRUE(ramp);
    EXPECT_EQ(burst_steps,
              static_cast<std::size_t>(
                  std::count_if(journal_->begin(), journal_->end(), [](const sim::Call &c) {
                      return c.fn == "API_ISP_Run" && c.result != 0;
                  })));
    EXPECT_EQ(burst_steps, 8u);
    const std::uint64_t run_steps =
        std::count_if(journal_->begin(), journal_->end(),
                      [](const sim::Call &c) { return c.fn == "API_ISP_Run"; });
    EXPECT_EQ(steps, run_steps / 50);
}

// Every step line carries the picture state by the fields a scenario's final: names, and the
// temperature register; the last one agrees with the final state, and the sensor's heat shows in
// the register. A user change lists each setting with its old and new value.
TEST_F(InsideRun, MetadataCarriesThePictureStateAndTheUserChanges) {
    ASSERT_EQ(status_, kExitOk) << *console_;
    std::istringstream lines(read_file(dir_->file("run.jsonl")));
    json first, last, user;
    for (std::string line; std::getline(lines, line);) {
        const json j = json::parse(line);
        if (j.at("type") == "step") (first.is_null() ? first : last) = j;
        if (j.at("type") == "event" && j.at("kind") == "user" && user.is_null()) user = j;
    }
    ASSERT_FALSE(last.is_null());
    for (const std::string &field : final_fields()) {
        ASSERT_TRUE(last.at("final").contains(field)) << field;
        EXPECT_EQ(last.at("final").at(field).get<long long>(), final_field(sim::state(), field))
            << field;
    }
    EXPECT_EQ(first.at("final").at("temperature_register"), 45);
    EXPECT_EQ(last.at("final").at("temperature_register"), 85);
    EXPECT_EQ(user.at("changes"), json::parse(R"([{"setting":"brightness","old":128,"new":160}])"));
}

// --metadata-every 1: a line for every ISP step, for following the exposure's convergence.
TEST(Metadata, EveryStepMode) {
    TempDir dir;
    const ReadResult read = read_scenario("duration: 1\n", "every.yaml");
    ASSERT_TRUE(read.scenario) << read.error;
    std::FILE *out = std::tmpfile();
    Options options;
    options.module_path = ISPCTL_MODULE;
    options.capture_stdout = false;
    options.out = out;
    options.metadata = dir.file("every.jsonl");
    options.metadata_every = 1;
    options.speed = kSpeedMax;
    ASSERT_EQ(run_camera(*read.scenario, options), kExitOk);
    std::fclose(out);
    std::istringstream lines(read_file(dir.file("every.jsonl")));
    unsigned expected = 1;
    for (std::string line; std::getline(lines, line);) {
        const json j = json::parse(line);
        if (j.at("type") == "step") {
            EXPECT_EQ(j.at("step").get<unsigned>(), expected++);
        }
    }
    EXPECT_EQ(expected - 1, 50u);
}

// The story says what each orientation call did: the first three ignored, the fourth applied,
// and white balance sent back to automatic by it (the host's mode byte says manual).
TEST_F(InsideRun, StoryExplainsEachOrientationCall) {
    ASSERT_EQ(status_, kExitOk) << *console_;
    const char *const lines[] = {
        "] isp     orientation 1 ignored: the module applies orientation from its fourth call (this was its first)",
        "] isp     orientation 2 ignored: the module applies orientation from its fourth call (this was its second)",
        "] isp     orientation 3 ignored: the module applies orientation from its fourth call (this was its third)",
        "] isp     orientation 0 applied: mirror 1, flip 1",
        "] isp     white balance back to automatic: the orientation call switches it on when the host's "
        "white-balance mode byte is 1 (manual)",
    };
    std::size_t at = 0;
    for (const char *line : lines) {
        const std::size_t found = console_->find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << *console_;
        at = found;
    }
    EXPECT_EQ(console_->find("white balance back to automatic"),
              console_->rfind("white balance back to automatic"));
}

TEST_F(InsideRun, VerboseShowsEveryPlatformCallWithItsResult) {
    ASSERT_EQ(status_, kExitOk) << *console_;
    std::size_t shown = 0, injected = 0;
    std::istringstream lines(*console_);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("] call ") == std::string::npos) continue;
        ++shown;
        if (line.find("(injected)") != std::string::npos) ++injected;
    }
    EXPECT_EQ(shown, journal_->size());
    EXPECT_EQ(injected, static_cast<std::size_t>(
                            std::count_if(journal_->begin(), journal_->end(),
                                          [](const sim::Call &c) { return c.injected; })));
    EXPECT_EQ(injected, 3u);  // the loader once, the AE read twice
    EXPECT_THAT(*console_, HasSubstr("API_ISP_GetAeInfo() = -1 (injected)"));
}

TEST_F(InsideRun, ChartLabelsUserChangesAndMarksEveryCauseAndRenders) {
    ASSERT_EQ(status_, kExitOk) << *console_;
    const std::string svg = read_file(dir_->file("run.svg"));
    // Labels are text elements, not tooltips, so that a PNG keeps them.
    EXPECT_THAT(svg, HasSubstr(">brightness 128 -&gt; 160</text>"));
    for (const char *legend :
         {">user change</text>", ">ISP reset</text>", ">ISP failure burst</text>",
          ">failed load</text>", ">injected fault</text>", ">resolution change</text>",
          "above 8 is low light"})
        EXPECT_THAT(svg, HasSubstr(legend));
    // Injected faults and resolution changes say what they are beside their markers.
    EXPECT_THAT(svg, HasSubstr(">API_ISP_GetAeInfo fails 2 calls (-1)</text>"));
    EXPECT_THAT(svg, HasSubstr("<title>capture resolution 1280x720</title>"));
    EXPECT_THAT(svg, HasSubstr(">capture resolution 1280x720</text>"));
    EXPECT_THAT(svg, HasSubstr("<title>QV_ISP_LoadDayHighTMPCfg failed (-1)</title>"));
    EXPECT_THAT(svg, HasSubstr("<title>API_ISP_GetAeInfo fails 2 calls (-1)</title>"));
    const std::string png = dir_->file("run.png");
    EXPECT_EQ(std::system(
                  ("rsvg-convert -o '" + png + "' '" + dir_->file("run.svg") + "'").c_str()),
              0);
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

// The tool itself, run as CI runs it (under the build's emulator when built for another processor).
int run_tool(const std::string &args, const std::string &output) {
    const std::string command =
        std::string(ISPCTL_EMULATOR " '") + ISPCTL_SIM + "' " + args + " > '" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Expectations, AWrongOneEndsWithStatusFourAndShowsInJunit) {
    TempDir dir;
    const std::string junit = dir.file("wrong.xml");
    ASSERT_EQ(run_tool("'" WRONG_SCENARIO "' --junit '" + junit + "'", dir.file("out.txt")), 4)
        << read_file(dir.file("out.txt"));
    const std::string out = read_file(dir.file("out.txt"));
    EXPECT_THAT(out, HasSubstr("FAIL"));
    EXPECT_THAT(out, HasSubstr("2 of 4 met"));
    // Valid XML, four cases, two failures.
    const auto xpath = [&](const std::string &expr) {
        const std::string result = dir.file("xpath.txt");
        const std::string command =
            "xmllint --xpath '" + expr + "' '" + junit + "' > '" + result + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << read_file(result);
        std::string text = read_file(result);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    };
    EXPECT_EQ(std::system(("xmllint --noout --schema '" JUNIT_XSD "' '" + junit + "'").c_str()), 0);
    EXPECT_EQ(xpath("count(//testsuite/testcase)"), "4");
    EXPECT_EQ(xpath("count(//testcase/failure[@type=\"expectation\"])"), "2");
    EXPECT_EQ(xpath("string(//testsuite/@failures)"), "2");
    EXPECT_EQ(xpath("string(//testsuite/properties/property[@name=\"scenario\"]/@value)"),
              WRONG_SCENARIO);
}

// A run without expectations is one test, passed when the run ended cleanly; failed (with the
// status) when Init failed.
TEST(Expectations, NoneMakeOneTestThatTheRunEndedCleanly) {
    TempDir dir;
    for (const auto &[scenario, failures] :
         {std::pair<const char *, const char *>{"duration: 1\n", "0"},
          {"duration: 1\nplatform_failure: {call: API_ISP_Init, times: -1}\n", "1"}}) {
        std::ofstream(dir.file("plain.yaml")) << scenario;
        const std::string junit = dir.file("plain.xml");
        run_tool("--speed max '" + dir.file("plain.yaml") + "' --junit '" + junit + "'",
                 dir.file("out.txt"));
        const std::string xml = read_file(junit);
        EXPECT_EQ(std::system(("xmllint --noout --schema '" JUNIT_XSD "' '" + junit + "'").c_str()),
                  0)
            << xml;
        EXPECT_THAT(xml, HasSubstr(std::string("tests=\"1\" failures=\"") + failures + "\""));
        EXPECT_THAT(xml, HasSubstr("name=\"the run ended cleanly\""));
    }
}

// Faults close together are one marker that names each of them; lanes without markers are left
// out, their legend entries with them.
TEST(Chart, NamesEveryMergedFaultAndLeavesOutEmptyLanes) {
    TempDir dir;
    std::ofstream(dir.file("faults.yaml"))
        << "duration: 4\ntimeline:\n  - at: 1\n    platform_failure: [{call: Sensor_Read, times: 2}, "
           "{call: API_ISP_GetAeInfo}, {call: API_ISP_Run}]\n";
    ASSERT_EQ(run_tool("--speed max '" + dir.file("faults.yaml") + "' --report '" +
                           dir.file("f.svg") + "'",
                       dir.file("out.txt")),
              0)
        << read_file(dir.file("out.txt"));
    const std::string svg = read_file(dir.file("f.svg"));
    EXPECT_THAT(svg,
                HasSubstr(
                    "<title>Sensor_Read fails 2 calls (-1); API_ISP_GetAeInfo fails 1 call (-1); "
                    "API_ISP_Run fails 1 call (-1)</title>"));
    EXPECT_THAT(svg, HasSubstr(">injected faults</text>"));
    for (const char *absent : {">user changes</text>", ">ISP resets</text>", ">failed loads</text>",
                               ">ISP reset</text>"})
        EXPECT_THAT(svg, Not(HasSubstr(absent))) << absent;
}

// Fault labels too close to share a row are stacked in rows of their own, as user changes are:
// each label's row is its own, and the lane below moves down to make room.
TEST(Chart, StacksFaultLabelsThatWouldOverlap) {
    TempDir dir;
    std::ofstream(dir.file("close.yaml"))
        << "duration: 60\ntimeline:\n"
           "  - at: 10\n    platform_failure: {call: Sensor_Read, times: 2}\n"
           "  - at: 12\n    platform_failure: {call: API_ISP_GetAeInfo}\n"
           "  - at: 14\n    platform_failure: {call: API_ISP_Run}\n"
           "  - at: 50\n    platform_failure: {call: API_ISP_Run}\n";
    ASSERT_EQ(run_tool("--speed max '" + dir.file("close.yaml") + "' --report '" +
                           dir.file("c.svg") + "'",
                       dir.file("out.txt")),
              0)
        << read_file(dir.file("out.txt"));
    const std::string svg = read_file(dir.file("c.svg"));
    // The y of the label that ends with text.
    const auto label_y = [&](const std::string &text) {
        const std::size_t end = svg.find(">" + text + "</text>");
        if (end == std::string::npos) return std::string("none");
        const std::size_t y = svg.rfind(" y=\"", end) + 4;
        return svg.substr(y, svg.find('"', y) - y);
    };
    const std::string first = label_y("Sensor_Read fails 2 calls (-1)");
    const std::string second = label_y("API_ISP_GetAeInfo fails 1 call (-1)");
    ASSERT_NE(first, "none") << svg;
    ASSERT_NE(second, "none") << svg;
    EXPECT_NE(first, second);
    // The far one shares the first row; the third close one takes a third.
    std::vector<std::string> run_rows;
    for (std::size_t at = 0;
         (at = svg.find(">API_ISP_Run fails 1 call (-1)</text>", at)) != std::string::npos; ++at) {
        const std::size_t y = svg.rfind(" y=\"", at) + 4;
        run_rows.push_back(svg.substr(y, svg.find('"', y) - y));
    }
    ASSERT_EQ(run_rows.size(), 2u) << svg;
    EXPECT_NE(run_rows[0], first);
    EXPECT_NE(run_rows[0], second);
    EXPECT_EQ(run_rows[1], first);
}

// A load check that fails names what came close: the matching load nearest outside its window and
// the other load inside it.
TEST(Expectations, AFailedLoadCheckNamesItsNearMisses) {
    TempDir dir;
    std::ofstream(dir.file("near.yaml"))
        << "duration: 20\nscene: {sensor_temperature: 45}\ntimeline:\n"
           "  - at: 2\n    scene: {sensor_temperature: 90}\n    expect:\n"
           "      - loaded: low light\n        within: 5\n"
           "  - at: 8\n    scene: {sensor_temperature: 45}\n"
           "  - at: 10\n    scene: {light: 0.001}\n";
    ASSERT_EQ(run_tool("--speed max '" + dir.file("near.yaml") + "'", dir.file("out.txt")), 4);
    EXPECT_THAT(
        read_file(dir.file("out.txt")),
        HasSubstr(
            "found: 0; nearest: QV_Isp_LoadLowDayCfg (day, low light) at 11.00 s, 4.00 s outside "
            "the window; in the window: QV_ISP_LoadDayHighTMPCfg (day, high temperature) loaded at 2.00 s\n"));
}

// A failed bring-up still leaves its chart, which says so; the time axis ticks 1-2-5 steps as a
// clock from a minute on.
TEST(Chart, IsDrawnWhenInitFailsAndTicksAsAClock) {
    TempDir dir;
    std::ofstream(dir.file("fail.yaml"))
        << "duration: 1\nplatform_failure: {call: API_ISP_Init, times: -1}\n";
    ASSERT_EQ(run_tool("--speed max '" + dir.file("fail.yaml") + "' --report '" +
                           dir.file("fail.svg") + "'",
                       dir.file("out.txt")),
              1)
        << read_file(dir.file("out.txt"));
    EXPECT_THAT(read_file(dir.file("out.txt")),
                HasSubstr("Timeline chart: " + dir.file("fail.svg")));
    EXPECT_THAT(read_file(dir.file("fail.svg")),
                HasSubstr(">bring-up failed: Init returned -1; the run ended through Exit</text>"));
    EXPECT_EQ(std::system(
                  ("rsvg-convert -o '" + dir.file("fail.png") + "' '" + dir.file("fail.svg") + "'")
                      .c_str()),
              0);

    std::ofstream(dir.file("long.yaml")) << "duration: 130\n";
    ASSERT_EQ(run_tool("--speed max '" + dir.file("long.yaml") + "' --report '" +
                           dir.file("long.svg") + "'",
                       dir.file("out.txt")),
              0);
    const std::string svg = read_file(dir.file("long.svg"));
    for (const char *tick :
         {">0:00</text>", ">0:20</text>", ">2:00</text>", ">scenario time (m:ss)</text>"})
        EXPECT_THAT(svg, HasSubstr(tick));
    EXPECT_THAT(svg, Not(HasSubstr(">0:10</text>")));
}

// A bring-up failure from the scenario: status 1 unless the scenario expects it; an expectation
// that does not hold turns any run into status 4.
TEST(Expectations, ExitStatusFollowsInitAndTheChecks) {
    struct Case {
        const char *name;
        const char *expect;
        int status;
    };
    const Case cases[] = {
        {"unexpected", "", 1},
        {"expected", "expect: [{init: failed}]", 0},
        {"expected but more wrong", "expect: [{init: failed}, {calls: {API_ISP_Run: {min: 1}}}]",
         4},
        {"wrongly ok", "expect: [{init: ok}]", 4},
    };
    TempDir dir;
    for (const Case &c : cases) {
        const std::string scenario = dir.file("s.yaml");
        std::ofstream(scenario)
            << "speed: 20\nduration: 2\nplatform_failure: {call: API_ISP_SensorInit, code: -9}\n"
            << c.expect << "\n";
        EXPECT_EQ(run_tool("'" + scenario + "'", dir.file("out.txt")), c.status)
            << c.name << "\n"
            << read_file(dir.file("out.txt"));
        EXPECT_THAT(read_file(dir.file("out.txt")), HasSubstr("Init failed")) << c.name;
    }
}

}  // namespace
}  // namespace ispctl::vcam
