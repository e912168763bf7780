// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The adaptive worker end to end in scaled time: switches with their messages and log entries,
// retries, the same-cycle case, idling until the first good ISP step, the stop on Exit and a
// fresh worker after a new Init.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "adaptive/param_sets.h"
#include "common/worker.h"
#include "pipeline/lifecycle.h"
#include "sim/sensor.h"
#include "support/files.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The stdout lines of a successful load: the success message, then the command it runs.
std::vector<std::string> switch_lines(const std::string &message, const std::string &entry) {
    return {message + "\n",
            "[XXXXXXX] cmd = echo \"" + entry + "\n\" >> " + adaptive::hex_log_path() + "  \n"};
}

std::string entry(const std::string &temperature_hex, const std::string &gain,
                  const std::string &tag) {
    return " IspTMPInfo.u32BLC_4C = 0x" + temperature_hex + " SensorXGain = " + gain + " " + tag;
}

class AdaptiveWorker : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        sim::redirect_shell_path(adaptive::hex_log_path(), log_.path());
        sim::set_time_scale(50);  // one-second cycles take 20 ms
        // The tests set the gains themselves: the simulated AE algorithm stays off.
        sim::with_state([](sim::State &s) { s.ae_enabled = false; });
    }

    std::string log_text() const { return support::read_file(log_.path()); }
    // Waits until the log holds n entries (an entry line and an empty line each).
    bool log_entries(std::size_t n) const {
        return test::eventually([&] {
            const std::string text = log_text();
            return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= 2 * n;
        });
    }
    static void set(const std::function<void(sim::State &)> &f) { sim::with_state(f); }
    // The worker's messages in what was printed.
    static std::vector<std::string> worker_lines(const std::string &out) {
        std::vector<std::string> lines;
        for (const test::Printed &message : test::split_printed(out))
            if (message.function == "isp_DynamicLoadHEXProc") lines.push_back(message.text);
        return lines;
    }
    // Holds the worker before its first cycle: no ISP step succeeds until release().
    void bring_up_held() {
        sim::fail("API_ISP_Run", 1);
        bring_up();
    }
    // A later rule with code 0 overrides the failing one.
    static void release() { sim::fail("API_ISP_Run", 0); }

    test::TempFile log_{"hex_version_log"};
};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(AdaptiveWorker, SwitchesToTheHighTemperatureSetAndBack) {
    bring_up();
    const std::string out = test::capture_stdout([&] {
        set([](sim::State &s) { s.sensor_temperature = 80; });
        ASSERT_TRUE(log_entries(1));
        set([](sim::State &s) { s.sensor_temperature = 75; });
        ASSERT_TRUE(log_entries(2));
    });
    EXPECT_THAT(worker_lines(out),
                ElementsAreArray(concat({switch_lines("[XXXXXXX]Set day high TMP hex successful ",
                                                      entry("50", "1.000000", "")),
                                         switch_lines("[XXXXXXX]Set day normal TMP hex successful ",
                                                      entry("4b", "1.000000", ""))})));
    EXPECT_EQ(log_text(),
              entry("50", "1.000000", "") + "\n\n" + entry("4b", "1.000000", "") + "\n\n");
    EXPECT_EQ(sim::call_count("QV_ISP_LoadDayHighTMPCfg"), 1u);
    EXPECT_EQ(sim::call_count("QV_ISP_LoadDayCfg"), 1u);
}

// At night the light step goes to the low-light set as the gains rise, and back as they fall.
TEST_F(AdaptiveWorker, FollowsTheLightLevelAtNight) {
    set([](sim::State &s) { s.day_night_status = 1; });
    bring_up();
    const std::string out = test::capture_stdout([&] {
        set([](sim::State &s) {
            s.ae_info.u32SensorGain = 160;  // 2.5x
            s.ae_info.u32IspGain = 256;     // 4x: light level 10
        });
        ASSERT_TRUE(log_entries(1));
        set([](sim::State &s) { s.ae_info.u32SensorGain = 64; });  // light level 4
        ASSERT_TRUE(log_entries(2));
    });
    EXPECT_THAT(worker_lines(out),
                ElementsAreArray(
                    concat({switch_lines("[XXXXXXX]Set Night low hex successful ",
                                         entry("32", "2.500000", "low ")),
                            switch_lines("[XXXXXXX]Set Night normal TMP hex successful ",
                                         entry("32", "1.000000", "normal "))})));
    EXPECT_EQ(log_text(), entry("32", "2.500000", "low ") + "\n\n" +
                              entry("32", "1.000000", "normal ") + "\n\n");
    EXPECT_EQ(sim::state().hex_file_type, 0);
}

TEST_F(AdaptiveWorker, ResolutionChangeReloadsTheSetAndClearsTheFlag) {
    bring_up();
    const std::string out = test::capture_stdout([&] {
        set([](sim::State &s) { s.change_resolution_flag = 1; });
        ASSERT_TRUE(log_entries(1));
        // Counted as the call begins; the flag falls as it ends.
        ASSERT_TRUE(test::eventually([] {
            return sim::call_count("QV_SET_ChangeResolutionFlag") == 1 &&
                   sim::state().change_resolution_flag == 0;
        }));
    });
    EXPECT_THAT(worker_lines(out),
                ElementsAreArray(
                    concat({{"ChangeResolution Normal TMP \n"},
                            switch_lines("[XXXXXXX]Set day normal TMP hex successful ",
                                         entry("32", "1.000000", "ChangeResolution "))})));
    EXPECT_EQ(sim::state().change_resolution_flag, 0);
    EXPECT_THAT(sim::journal("QV_SET_ChangeResolutionFlag").at(0).args, ElementsAre(0));
}

// A failing loader is tried again each cycle, one failure line each time, until it succeeds.
TEST_F(AdaptiveWorker, RetriesAFailingLoaderEveryCycle) {
    sim::fail("QV_ISP_LoadDayHighTMPCfg", 5, 1, 3);
    bring_up();
    const std::string out = test::capture_stdout([&] {
        set([](sim::State &s) { s.sensor_temperature = 90; });
        ASSERT_TRUE(log_entries(1));
    });
    EXPECT_THAT(worker_lines(out),
                ElementsAreArray(concat({{"[XXXXXXX]Set day high TMP hex failed \n",
                                          "[XXXXXXX]Set day high TMP hex failed \n",
                                          "[XXXXXXX]Set day high TMP hex failed \n"},
                                         switch_lines("[XXXXXXX]Set day high TMP hex successful ",
                                                      entry("5a", "1.000000", ""))})));
    EXPECT_EQ(sim::call_count("QV_ISP_LoadDayHighTMPCfg"), 4u);
}

// A failing resolution reload still prints its line and clears the flag.
TEST_F(AdaptiveWorker, FailedResolutionReloadStillClearsTheFlag) {
    sim::fail("QV_ISP_LoadNightCfg", 2);
    set([](sim::State &s) {
        s.day_night_status = 1;
        s.change_resolution_flag = 1;
    });
    bring_up_held();
    const std::string out = test::capture_stdout([&] {
        release();
        ASSERT_TRUE(
            test::eventually([] { return sim::call_count("QV_SET_ChangeResolutionFlag") == 1; }));
    });
    EXPECT_THAT(worker_lines(out), ElementsAre("ChangeResolution Normal TMP \n",
                                               "[XXXXXXX]Set night normal TMP hex failed \n"));
    EXPECT_EQ(sim::state().change_resolution_flag, 0);
    EXPECT_EQ(log_text(), "");
}

// Hot with the flag set in one cycle: the high set, then the normal set again by the starting
// state, and the next cycle switches to the high set once more.
TEST_F(AdaptiveWorker, SameCycleTemperatureAndResolution) {
    set([](sim::State &s) {
        s.sensor_temperature = 80;
        s.change_resolution_flag = 1;
    });
    bring_up_held();
    const std::string out = test::capture_stdout([&] {
        release();
        ASSERT_TRUE(log_entries(3));
    });
    std::vector<std::string> loads;
    for (const std::string &name : sim::call_names())
        if (name.find("Load") != std::string::npos && name.find("Cfg") != std::string::npos)
            loads.push_back(name);
    EXPECT_THAT(loads, ElementsAre("QV_ISP_LoadDayHighTMPCfg", "QV_ISP_LoadDayCfg",
                                   "QV_ISP_LoadDayHighTMPCfg"));
    EXPECT_THAT(worker_lines(out),
                ElementsAreArray(concat({switch_lines("[XXXXXXX]Set day high TMP hex successful ",
                                                      entry("50", "1.000000", "")),
                                         {"ChangeResolution Normal TMP \n"},
                                         switch_lines("[XXXXXXX]Set day normal TMP hex successful ",
                                                      entry("50", "1.000000", "ChangeResolution ")),
                                         switch_lines("[XXXXXXX]Set day high TMP hex successful ",
                                                      entry("50", "1.000000", ""))})));
}

// Until an ISP step has succeeded the worker reads nothing and loads nothing.
TEST_F(AdaptiveWorker, IdlesUntilTheFirstGoodIspStep) {
    set([](sim::State &s) {
        s.sensor_temperature = 90;
        s.change_resolution_flag = 1;
    });
    bring_up_held();
    ASSERT_TRUE(test::eventually([] { return sim::call_count("GetSysInfo") == 2; }));
    // 300 steps of 20 ms: the worker has tested the flag on several one-second cycles.
    ASSERT_TRUE(test::eventually([] { return sim::call_count("API_ISP_Run") >= 300; }));
    for (const char *fn :
         {"API_ISP_GetAeInfo", "QV_GET_ChangeResolutionFlag", "Sensor_Read",
          "QV_LOCAL_GetDayNightStatus", "QV_ISP_LoadDayHighTMPCfg", "QV_SET_ChangeResolutionFlag"})
        EXPECT_EQ(sim::call_count(fn), 0u) << fn;
    EXPECT_EQ(log_text(), "");
}

// Exit does not wait out the worker's one-second sleep, and the worker has ended before the run
// loop shuts the SDK down.
TEST_F(AdaptiveWorker, ExitStopsTheWorkerPromptly) {
    sim::set_time_scale(0.1);  // one second of the worker takes ten
    bring_up();
    ASSERT_TRUE(test::eventually([] { return sim::call_count("GetSysInfo") == 2; }));
    const auto start = std::chrono::steady_clock::now();
    QV_ISP_Exit();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    bool sdk_down = false;
    for (const std::string &name : sim::call_names()) {
        if (name == "API_ISP_Exit") sdk_down = true;
        if (sdk_down) {
            EXPECT_THAT(name, ::testing::AnyOf("API_ISP_Exit", "LogTrace"));
        }
    }
    EXPECT_TRUE(sdk_down);
}

// Idle or working, the worker waits one whole second per cycle, in one wait.
TEST_F(AdaptiveWorker, WaitsOneWholeSecondPerCycle) {
    bring_up_held();
    // Idling: 150 steps are three of the worker's seconds.
    ASSERT_TRUE(test::eventually([] { return sim::call_count("API_ISP_Run") >= 150; }));
    release();
    ASSERT_TRUE(
        test::eventually([] { return sim::call_count("QV_GET_ChangeResolutionFlag") >= 3; }));
    QV_ISP_Exit();
    const std::vector<sim::Call> cycles = sim::journal("QV_GET_ChangeResolutionFlag");
    const unsigned worker = cycles.front().thread;
    std::size_t waits = 0;
    for (const sim::TimedWait &wait : sim::timed_waits()) {
        if (wait.thread != worker) continue;
        ++waits;
        EXPECT_EQ(wait.requested_us, 1000000u);
    }
    EXPECT_GT(waits, cycles.size()) << "the idle cycles wait too";
}

// A failing sensor read is not a temperature. In a 50-degree scene with the resolution flag
// raised, each run of failed reads loads nothing and leaves the flag raised, with one log line per
// run; the first good read then reloads for the resolution change, in the normal family still,
// and the scene never counts as hot.
TEST_F(AdaptiveWorker, FailedTemperatureReadsLoadNothingAndAreLoggedOncePerRun) {
    bring_up();
    const auto cycles_pass = [](std::size_t cycles) {
        const std::size_t reads = sim::call_count("Sensor_Read") + 6 * cycles;
        return test::eventually([&] { return sim::call_count("Sensor_Read") >= reads; });
    };
    const std::string out = test::capture_stdout([&] {
        for (std::size_t run = 1; run <= 2; ++run) {
            sim::fail("Sensor_Read", -1);
            set([](sim::State &s) { s.change_resolution_flag = 1; });
            ASSERT_TRUE(cycles_pass(3));
            sim::fail("Sensor_Read", -5);  // the same run of failures
            ASSERT_TRUE(cycles_pass(2));
            EXPECT_EQ(sim::state().change_resolution_flag, 1) << "run " << run;
            EXPECT_EQ(sim::count_logs_containing("sensor temperature read failed"), run);
            sim::fail("Sensor_Read", 0);  // reads again
            ASSERT_TRUE(test::eventually([] { return sim::state().change_resolution_flag == 0; }));
        }
        ASSERT_TRUE(cycles_pass(3));
    });
    EXPECT_THAT(sim::trace_lines(),
                ::testing::Contains(::testing::MatchesRegex(
                    "isp_DynamicLoadHEXProc [0-9]+ sensor temperature read failed \\(-1\\): no "
                    "parameter-set switch until it reads again\n")));
    EXPECT_EQ(sim::count_logs_containing("sensor temperature read failed"), 2u);
    EXPECT_EQ(sim::call_count("QV_ISP_LoadDayHighTMPCfg"), 0u);
    EXPECT_EQ(sim::call_count("QV_ISP_LoadDayCfg"), 2u) << "one reload per resolution change";
    EXPECT_EQ(worker_lines(out).size(), 2u * 3)
        << "two reloads: the resolution line, success, command";
}

// A worker that ended at its start for want of SysInfo leaves Exit and the next Init working.
TEST_F(AdaptiveWorker, EndsWithoutSysInfoAndANewInitStartsAFreshOne) {
    sim::fail("GetSysInfo", 1, 2, 1);  // the worker's call
    set([](sim::State &s) { s.sensor_temperature = 90; });
    bring_up();
    ASSERT_TRUE(
        test::eventually([] { return sim::count_logs_containing("NULL == pSysInfo") == 1; }));
    EXPECT_THAT(sim::trace_lines(), ::testing::Contains(::testing::MatchesRegex(
                                        "isp_DynamicLoadHEXProc [0-9]+ NULL == pSysInfo\n")));
    EXPECT_EQ(QV_ISP_Exit(), 0);
    EXPECT_EQ(sim::call_count("QV_ISP_LoadDayHighTMPCfg"), 0u);
    bring_up();
    EXPECT_TRUE(log_entries(1));
    EXPECT_EQ(sim::call_count("QV_ISP_LoadDayHighTMPCfg"), 1u);
}

// The worker of a new Init starts again from the normal-temperature state.
TEST_F(AdaptiveWorker, NewInitStartsInTheNormalTemperatureState) {
    set([](sim::State &s) { s.sensor_temperature = 90; });
    bring_up();
    ASSERT_TRUE(log_entries(1));
    QV_ISP_Exit();
    bring_up();
    EXPECT_TRUE(log_entries(2));
    EXPECT_EQ(sim::call_count("QV_ISP_LoadDayHighTMPCfg"), 2u);
}

// ---- A careless host: its loaders run on the worker's thread ----

// The loader holds its load until Exit, on a host thread, has asked the worker to stop. Exit
// waits for that call in flight and for nothing after it: the worker prints nothing more, runs
// no shell command and makes no further call.
TEST_F(AdaptiveWorker, ExitWaitsForTheLoaderInFlightAndNothingStartsAfterIt) {
    const int threads_before = test::thread_count();
    std::atomic<bool> in_loader{false};
    sim::set_loader_callback([&] {
        in_loader.store(true);
        Worker *own = gIspLifecycle.own_worker();
        ASSERT_NE(own, nullptr);
        EXPECT_TRUE(test::eventually([own] { return own->stop_requested(); }));
    });
    set([](sim::State &s) { s.sensor_temperature = 90; });
    bring_up();
    ASSERT_TRUE(test::eventually([&] { return in_loader.load(); }));
    const std::string out = test::capture_stdout(
        [&] { EXPECT_TRUE(test::exits_cleanly(QV_ISP_Exit, threads_before)); });
    EXPECT_THAT(worker_lines(out), ElementsAre());
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(sim::call_count("QV_ISP_LoadDayHighTMPCfg"), 1u);
}

// Called back from inside the loader, on the worker's own thread: Exit stops the module without
// waiting for its own thread, Init is refused and the sync returns, with no deadlock. The worker
// then ends by itself without another platform call, print or shell command, and a host
// thread's Init brings up one run loop and one worker again.
TEST_F(AdaptiveWorker, LoaderMayCallExitInitAndSyncFromTheWorkersThread) {
    const int threads_before = test::thread_count();
    std::atomic<bool> called{false};
    std::atomic<int> exit_rc{-2}, init_rc{-2}, sync_rc{-2};
    std::atomic<bool> done{false};
    sim::set_loader_callback([&] {
        if (called.exchange(true)) return;
        exit_rc.store(QV_ISP_Exit());
        init_rc.store(QV_ISP_Init());
        sync_rc.store(QV_SyncImageParam());
        done.store(true);
    });
    set([](sim::State &s) { s.sensor_temperature = 90; });
    bring_up();
    ASSERT_TRUE(test::eventually([&] { return done.load(); }));
    EXPECT_EQ(exit_rc.load(), 0);
    EXPECT_EQ(init_rc.load(), -1);
    EXPECT_EQ(sync_rc.load(), 0);
    EXPECT_TRUE(test::eventually([&] { return test::thread_count() == threads_before; }))
        << "the worker ended by itself";
    const std::vector<sim::Call> calls = sim::journal();
    const auto loader = std::find_if(calls.begin(), calls.end(), [](const sim::Call &call) {
        return call.fn == "QV_ISP_LoadDayHighTMPCfg";
    });
    ASSERT_NE(loader, calls.end());
    for (const sim::Call &call : calls)
        EXPECT_LT(call.begin, loader->end) << call.fn << " after the loader returned";
    EXPECT_EQ(log_text(), "");
    EXPECT_FALSE(sim::state().isp_running);

    sim::set_loader_callback(nullptr);
    bring_up();
    EXPECT_EQ(test::thread_count(), threads_before + 2) << "one run loop and one worker";
    EXPECT_TRUE(log_entries(1));
    EXPECT_TRUE(test::exits_cleanly(QV_ISP_Exit, threads_before));
}

}  // namespace
}  // namespace ispctl
