// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The virtual camera as a host: it drives a fake module through the operations table (lifecycle
// order, user changes as SysInfo, get_config, set operation; orientation; dlclose), applies the
// simulator-side events, reports an unusable module, and ends cleanly through Exit on Ctrl-C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host_services.h"
#include "platform/isp_sdk.h"
#include "sim/sim.h"
#include "tests/tools/child_process.h"
#include "tests/tools/fake_module.h"
#include "tools/ispctl-sim/camera/camera.h"

namespace {

// Runs the virtual camera against a fake module and checks what reaches both sides. The fake
// module reports its calls through fake_module_note, which stores them in g_noted under g_mutex
// with the real time and the simulator's clock; the fixture runs a YAML scenario in this process,
// and the tests then read that record through ops, scenario_calls and find. The last group starts
// the program as a child process and judges it by its output, exit status and chart. Nothing here
// empties the record, so checks of the whole list need a process that has run no earlier scenario.
struct Noted {
    ispctl::test::FakeCall call;
    std::chrono::steady_clock::time_point when;
    std::uint64_t clock_us;  // the simulator's clock of record
};
std::mutex g_mutex;
std::vector<Noted> g_noted;

}  // namespace

// C linkage and default visibility keep the name plain and exported, so a library loaded at run
// time can resolve it against the test program. The struct is copied into the record, together
// with both clocks read at the moment of the call.
extern "C" __attribute__((visibility("default"))) void fake_module_note(
    const ispctl::test::FakeCall *call) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_noted.push_back({*call, std::chrono::steady_clock::now(), sim::now_us()});
}

namespace ispctl::vcam {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Rewinding lets a temporary file be read from its start through the handle it was written with.
// fread gives 0 at the end and on an error, and either one ends the loop.
std::string read_all(std::FILE *f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
}

// Base of the tests that run the camera in this process. SetUp fills the options, a test may then
// change them, and run uses them as they stand; the output files stay open until TearDown so that
// read_all can look at them after the run.
class VirtualCamera : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = std::tmpfile();
        err_ = std::tmpfile();
        ASSERT_NE(out_, nullptr);
        ASSERT_NE(err_, nullptr);
        options_.module_path = FAKE_MODULE;
        options_.capture_stdout = false;
        options_.out = out_;
        options_.err = err_;
        // Fifty scenario seconds to one real second unless a test sets its own speed: the 0.1 s
        // before a user change costs about 2 ms.
        options_.speed = 50;
    }
    void TearDown() override {
        std::fclose(out_);
        std::fclose(err_);
    }

    // Turns YAML into a scenario and hands it to the camera. Text that cannot be read fails the
    // test with the reader's message and gives -1, without starting the camera.
    int run(const std::string &yaml) {
        const ReadResult r = read_scenario(yaml, "t.yaml");
        EXPECT_TRUE(r.scenario.has_value()) << r.error;
        if (!r.scenario) return -1;
        return run_camera(*r.scenario, options_);
    }

    static std::vector<std::string> ops() {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::vector<std::string> names;
        for (const Noted &n : g_noted) names.emplace_back(n.call.op);
        return names;
    }
    // The calls after the host's initial QV_SyncImageParam, up to Exit.
    static std::vector<Noted> scenario_calls() {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::vector<Noted> calls;
        bool in = false;
        for (const Noted &n : g_noted) {
            const std::string op = n.call.op;
            if (op == "QV_ISP_Exit") break;
            // Tested before the flag is set below, so the QV_SyncImageParam that opens the window
            // is left out and a later one is kept. In the Sync case two are recorded, and the
            // second is the one returned.
            if (in) calls.push_back(n);
            if (op == "QV_SyncImageParam") in = true;
        }
        return calls;
    }
    // Gives the first recorded call of that name, or null when there is none. The pointer leads
    // into g_noted and outlasts the lock, so use it after run has returned: a further append could
    // move the elements.
    static const Noted *find(const std::string &op) {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const Noted &n : g_noted)
            if (op == n.call.op) return &n;
        return nullptr;
    }

    Options options_;
    std::FILE *out_ = nullptr;
    std::FILE *err_ = nullptr;
};

TEST_F(VirtualCamera, DrivesTheLifecycleThroughTheTableAndUnloads) {
    options_.duration = 0.5;  // cuts the run short of the event at 50 s
    EXPECT_EQ(run(R"(
camera:
  width: 1280
  height: 720
  video_standard: 1
  settings: {contrast: 90, nr_mode: 2}
timeline:
  - at: 50
    set: {brightness: 1}
)"),
              kExitOk);
    // The missing set_brightness shows that the duration of 0.5 s won over the event at 50 s. Exit
    // must come before the unload, while its code is still mapped.
    EXPECT_THAT(ops(), ElementsAre("CreateIspDev", "QV_ISP_Init", "QV_ISP_Start",
                                   "QV_SyncImageParam", "QV_ISP_Exit", "unloaded"));
    // Init found SysInfo filled from the camera configuration, defaults elsewhere.
    const Noted *init = find("QV_ISP_Init");
    ASSERT_NE(init, nullptr);
    const unsigned char *si = init->call.sysinfo;
    // Sizes take two bytes, low one first: 1280 is 0x0500, so byte 3472 holds 0 and byte 3473
    // holds 5.
    EXPECT_EQ(si[3472] | si[3473] << 8, 1280);
    EXPECT_EQ(si[3474] | si[3475] << 8, 720);
    EXPECT_EQ(si[1313], 1);
    EXPECT_EQ(si[1301], 90);
    EXPECT_EQ(si[1324], 2);
    // Brightness, the 3D noise reduction level and orientation are not in the YAML above, so these
    // three bytes show the defaults.
    EXPECT_EQ(si[1300], 128);
    EXPECT_EQ(si[1326], 128);
    EXPECT_EQ(si[1367], 0);
    const std::string out = read_all(out_);
    EXPECT_THAT(out, HasSubstr("Summary"));
    EXPECT_THAT(out, HasSubstr("module unloaded"));
}

// In virtual time an event comes at its instant exactly, Init at 0; the pace holds it back in
// real time as well (the clock starts before the module is loaded).
TEST_F(VirtualCamera, AppliesEventsAtTheirInstantInVirtualTime) {
    options_.speed = 10;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(run("timeline:\n  - at: 0.5\n    set: {brightness: 1}\n"), kExitOk);
    const Noted *init = find("QV_ISP_Init");
    const Noted *set = find("set_brightness");
    ASSERT_NE(init, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(init->clock_us, 0u);
    // Exact equality works because this clock does not depend on how fast the machine runs: 0.5 s
    // is 500000 us.
    EXPECT_EQ(set->clock_us, 500000u);
    // At speed 10 the 0.5 s take 50 ms of real time. The bound is a lower one, as loading the
    // module and a busy machine can add to it.
    EXPECT_GE(set->when - begin, std::chrono::milliseconds(50));
    EXPECT_FALSE(sim::virtual_time()) << "virtual time ends with the run";
}

// --duration longer than the scenario runs that long: the scenario simply has no more events.
TEST_F(VirtualCamera, AnExplicitDurationLongerThanTheScenarioRunsThatLong) {
    options_.duration = 7;
    EXPECT_EQ(run("timeline:\n  - at: 0.5\n    note: the last event\n"), kExitOk);
    const Noted *exit = find("QV_ISP_Exit");
    ASSERT_NE(exit, nullptr);
    // The last event is at 0.5 s, so an Exit at 7000000 us shows that the explicit 7 s decided
    // when the run ended.
    EXPECT_EQ(exit->clock_us, 7000000u);
    EXPECT_THAT(read_all(out_), HasSubstr("] camera  scenario, 1920x1080, 7 s in virtual time"));
}

TEST_F(VirtualCamera, AppliesEventsAtTheirScenarioTimeInRealTime) {
    options_.speed = 10;
    options_.realtime = true;
    EXPECT_EQ(run("timeline:\n  - at: 0.5\n    set: {brightness: 1}\n"), kExitOk);
    // Scenario time starts after the module is loaded (CreateIspDev) and before Init.
    const Noted *start = find("CreateIspDev");
    const Noted *set = find("set_brightness");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(set, nullptr);
    // 0.5 scenario seconds at speed 10 are 50 ms of real time; never earlier.
    EXPECT_GE(set->when - start->when, std::chrono::milliseconds(50));
}

struct UserCase {
    const char *name;
    const char *set;                                 // the YAML mapping of the event
    std::vector<std::pair<std::size_t, int>> bytes;  // SysInfo offset, value
    std::vector<std::string> calls;                  // what the host calls, in order
};

class UserChanges : public VirtualCamera, public ::testing::WithParamInterface<UserCase> {};

// SysInfo first, then get_config (which must see the new values), then the set operations.
TEST_P(UserChanges, UpdateSysInfoThenGetConfigThenTheSetOperation) {
    const UserCase &c = GetParam();
    // The case's text lands right after "set: ", so it may go on to further lines of the event.
    // Sync uses this: its empty mapping is followed by a line break and four spaces, which make
    // sync a sibling of set.
    ASSERT_EQ(run(std::string("timeline:\n  - at: 0.1\n    set: ") + c.set + "\n"), kExitOk);
    const std::vector<Noted> calls = scenario_calls();
    std::vector<std::string> names;
    for (const Noted &n : calls) names.emplace_back(n.call.op);
    EXPECT_THAT(names, ElementsAreArray(c.calls));
    // Checks the bytes at each call, not just at the last one. All changes must be in SysInfo
    // before the first call: in SeveralAtOnce, get_config and set_Contrast already find brightness
    // 2, though set_brightness comes last.
    for (const Noted &n : calls) {
        for (const auto &[offset, value] : c.bytes) {
            EXPECT_EQ(n.call.sysinfo[offset], value) << n.call.op << " byte " << offset;
            // The orientation case has no get_config ahead of this call, so its snapshot need not
            // hold the new value.
            if (std::string(n.call.op) != "QV_SetVideoInversion") {
                EXPECT_EQ(n.call.snapshot[offset], value)
                    << n.call.op << " snapshot byte " << offset;
            }
        }
    }
}

// Words are expected as numbers, manual and on as 1, while numbers arrive unchanged, with
// saturation 0 and sharpness 255 at the ends of a byte. Settings served by the same operation give
// one call: the three exposure settings lead to a single set_exposure.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserChanges,
    ::testing::Values(
        UserCase{
            "Brightness", "{brightness: 200}", {{1300, 200}}, {"get_config", "set_brightness"}},
        UserCase{"Contrast", "{contrast: 7}", {{1301, 7}}, {"get_config", "set_Contrast"}},
        UserCase{"Saturation", "{saturation: 0}", {{1302, 0}}, {"get_config", "set_Saturation"}},
        UserCase{"Sharpness", "{sharpness: 255}", {{1303, 255}}, {"get_config", "set_sharpness"}},
        UserCase{"Exposure",
                 "{exposure_mode: manual, exposure_gain: 40, shutter: 12}",
                 {{1320, 1}, {1305, 40}, {1319, 12}},
                 {"get_config", "set_exposure"}},
        UserCase{"WhiteBalance",
                 "{wb_mode: manual, wb_red: 10, wb_green: 20, wb_blue: 30}",
                 {{1307, 1}, {1308, 10}, {1309, 20}, {1310, 30}},
                 {"get_config", "set_awb"}},
        UserCase{"Backlight",
                 "{backlight: on, backlight_level: 2}",
                 {{1311, 1}, {1312, 2}},
                 {"get_config", "set_blc"}},
        UserCase{
            "Wdr", "{wdr: on, wdr_level: 5}", {{1322, 1}, {1323, 5}}, {"get_config", "set_wdr"}},
        UserCase{"NoiseReduction",
                 "{nr_mode: 1, nr_2d: 9, nr_3d: 250}",
                 {{1324, 1}, {1325, 9}, {1326, 250}},
                 {"get_config", "set_dnr"}},
        // Orientation is read from SysInfo by the operation itself: no snapshot needed.
        UserCase{"Orientation", "{orientation: 2}", {{1367, 2}}, {"QV_SetVideoInversion"}},
        // Several settings: one snapshot, each operation once, in the order first named.
        UserCase{"SeveralAtOnce",
                 "{contrast: 1, shutter: 3, brightness: 2, exposure_gain: 4}",
                 {{1301, 1}, {1319, 3}, {1300, 2}, {1305, 4}},
                 {"get_config", "set_Contrast", "set_exposure", "set_brightness"}},
        UserCase{"Sync", "{}\n    sync: true", {}, {"QV_SyncImageParam"}}),
    [](const auto &test_case) { return std::string(test_case.param.name); });

TEST_F(VirtualCamera, AppliesTheSceneAndHostEventsToTheSimulator) {
    ASSERT_EQ(run(R"(
scene: {light: 1, kelvin: 5000, sensor_temperature: 40}
timeline:
  - at: 0.1
    scene: {light: 0.02, kelvin: {to: 3000, over: 0.2}, sensor_temperature: 90, day_night: night, ircut: on}
    resolution: {width: 640, height: 480}
    loader_failure: {loader: QV_ISP_LoadNightCfg, times: 2, code: -9}
    isp_failures: {steps: 3, bad_picture: true}
  - at: 0.5
    note: done
)"),
              kExitOk);
    // Read after the run, so these are end values. The colour temperature starts to move at 0.1 s
    // and takes 0.2 s, so it has reached 3000 by 0.3 s, ahead of the note at 0.5 s.
    const sim::State s = sim::state();
    EXPECT_DOUBLE_EQ(s.scene_brightness, 0.02);
    EXPECT_EQ(s.scene_kelvin, 3000u);
    EXPECT_EQ(s.sensor_temperature, 90);
    EXPECT_EQ(s.day_night_status, 1);
    EXPECT_EQ(s.ircut_value, 1);
    EXPECT_EQ(s.day_or_night, 1);
    EXPECT_EQ(s.change_resolution_flag, 1);
    EXPECT_EQ(sim::sysinfo_u8(3472) | sim::sysinfo_u8(3473) << 8, 640);
    EXPECT_EQ(sim::sysinfo_u8(3474) | sim::sysinfo_u8(3475) << 8, 480);
    // The loader fails its next two calls, then loads again.
    EXPECT_EQ(QV_ISP_LoadNightCfg(), -9);
    EXPECT_EQ(QV_ISP_LoadNightCfg(), -9);
    EXPECT_EQ(QV_ISP_LoadNightCfg(), 0);
    // The event named the night loader alone, so the day loader must be unaffected.
    EXPECT_EQ(QV_ISP_LoadDayCfg(), 0);
    // Three failed ISP steps, each with a picture size that asks for recovery; then good ones.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(API_ISP_Run(), 0);
        EXPECT_NE(API_ISP_DetectPicSize(), 0);
    }
    EXPECT_EQ(API_ISP_Run(), 0);
    EXPECT_EQ(API_ISP_DetectPicSize(), 0);
    const std::string out = read_all(out_);
    EXPECT_THAT(out, HasSubstr("capture resolution 640x480"));
    EXPECT_THAT(out, HasSubstr("] note    done"));
}

TEST_F(VirtualCamera, InitFailureEndsTheRunThroughExit) {
    // The hook puts the failure in place in time for Init. The code -7 is expected in the console
    // text, while run gives the camera's own exit code.
    options_.prepare = [] { sim::fail("API_ISP_MemInit", -7); };
    EXPECT_EQ(run("timeline:\n  - at: 0\n    set: {brightness: 1}\n"), kExitInitFailed);
    // Neither QV_ISP_Start nor set_brightness appears, although the event is due at 0. Exit is
    // still called before the unload, so a module has to accept Exit after a failed Init.
    EXPECT_THAT(ops(), ElementsAre("CreateIspDev", "QV_ISP_Init", "QV_ISP_Exit", "unloaded"));
    EXPECT_THAT(read_all(out_), HasSubstr("Init failed (-7)"));
}

// One row of the table below: a path that cannot serve as the module, and the part of the error
// text that must tell the user why.
struct ModuleCase {
    const char *name;
    const char *path;
    const char *message;
};

class UnusableModules : public VirtualCamera, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(UnusableModules, AreReportedClearly) {
    options_.module_path = GetParam().path;
    EXPECT_EQ(run("timeline: []\n"), kExitBadModule);
    EXPECT_THAT(read_all(err_), HasSubstr(GetParam().message));
    // Init reaches API_ISP_MemInit when a module works, so a count of zero shows that the run
    // stopped before that.
    EXPECT_EQ(sim::call_count("API_ISP_MemInit"), 0u);
}

// Two different ways to fail: no file at the path, and a library that exists but lacks the entry
// point. The second must get past loading and be turned down for the missing CreateIspDev.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableModules,
    ::testing::Values(ModuleCase{"Missing", "/nonexistent/libispctl.so",
                                 "cannot load the module /nonexistent"},
                      ModuleCase{"NotTheModule", ISPSIM_LIBRARY,
                                 "is not the ISP control module: it exports no CreateIspDev"}),
    [](const auto &test_case) { return std::string(test_case.param.name); });

// ---- The program itself ----

using test::Child;
using test::read_until;
using test::sim_command;
using test::spawn;
using test::TempScenario;
using test::wait_status;

TEST(VirtualCameraProgram, CtrlCEndsTheRunCleanlyThroughExit) {
    // At speed 1 the next event is 500 s away and the end 1000 s, so a run that ends within the
    // test was ended by the signal.
    const TempScenario scenario(
        "duration: 1000\nspeed: 1\ntimeline:\n  - at: 500\n    note: never\n");
    Child child = spawn(sim_command({"--module", FAKE_MODULE, scenario.path()}));
    ASSERT_GT(child.pid, 0);
    std::string out;
    // QV_SyncImageParam is the last call of the start-up, so waiting for it makes the signal
    // arrive with the module fully up.
    ASSERT_TRUE(read_until(child.out, out, "fake-module: QV_SyncImageParam")) << out;
    ::kill(child.pid, SIGINT);
    EXPECT_TRUE(read_until(child.out, out, ""));
    ::close(child.out);
    EXPECT_EQ(wait_status(child.pid), kExitInterrupted) << out;
    const std::size_t exit_at = out.find("fake-module: QV_ISP_Exit");
    const std::size_t unloaded_at = out.find("fake-module: unloaded");
    // Both must be found before the order is compared: npos is the largest value, so a missing
    // "unloaded" would pass the less-than check.
    ASSERT_NE(exit_at, std::string::npos) << out;
    ASSERT_NE(unloaded_at, std::string::npos) << out;
    EXPECT_LT(exit_at, unloaded_at);
    EXPECT_THAT(out, HasSubstr("interrupted"));
    EXPECT_THAT(out, HasSubstr("Summary"));
    // The module's standard output came through the console, time-stamped.
    EXPECT_THAT(out, HasSubstr("] module  fake-module: QV_ISP_Init"));
}

TEST(VirtualCameraProgram, BadScenarioStopsBeforeAnythingRuns) {
    // Time goes back from 2 to 1 on the third line of the text, and the message must name the
    // file, that line and both times.
    const TempScenario scenario("timeline:\n  - at: 2\n  - at: 1\n");
    Child child = spawn(sim_command({"--module", FAKE_MODULE, scenario.path()}));
    ASSERT_GT(child.pid, 0);
    std::string out;
    EXPECT_TRUE(read_until(child.out, out, ""));
    ::close(child.out);
    EXPECT_EQ(wait_status(child.pid), kExitBadScenario);
    EXPECT_THAT(out,
                HasSubstr(scenario.path() + ":3: time 1 is before the previous event's time 2"));
    // The fake module prints its calls, so silence from it shows that the scenario was refused
    // before the module was driven.
    EXPECT_THAT(out, ::testing::Not(HasSubstr("fake-module")));
}

TEST(VirtualCameraProgram, WritesTheTimelineChart) {
    // Day turns to night at 0.2 s, and the empty event at 0.6 s keeps the scenario going, which
    // gives the night band some width in the chart.
    const TempScenario scenario(
        "timeline:\n  - at: 0.2\n    set: {brightness: 3}\n    scene: {day_night: night}\n  - at: 0.6\n");
    const std::string svg = scenario.path() + ".svg";
    Child child = spawn(
        sim_command({"--module", FAKE_MODULE, "--speed", "20", "--report", svg, scenario.path()}));
    ASSERT_GT(child.pid, 0);
    std::string out;
    EXPECT_TRUE(read_until(child.out, out, ""));
    ::close(child.out);
    EXPECT_EQ(wait_status(child.pid), kExitOk) << out;
    std::FILE *f = std::fopen(svg.c_str(), "r");
    ASSERT_NE(f, nullptr);
    const std::string text = read_all(f);
    std::fclose(f);
    // Removed before the checks, so the chart does not stay behind when one of them fails; text
    // already holds its content.
    std::remove(svg.c_str());
    EXPECT_THAT(text, ::testing::StartsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    // 128 is the default brightness and 3 the event's value; the arrow's > has to be escaped as
    // &gt; inside the SVG.
    EXPECT_THAT(text,
                HasSubstr("<title>brightness 128 -&gt; 3</title>"));  // the user-change marker
    EXPECT_THAT(text, HasSubstr("fill=\"#dde3f0\""));                 // a night band
    // The closing tag at the very end shows that the chart was written whole.
    EXPECT_THAT(text, ::testing::EndsWith("</svg>\n"));
}

}  // namespace
}  // namespace ispctl::vcam
