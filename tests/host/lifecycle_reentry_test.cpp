// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A host callback that calls back into the module from inside a lifecycle call on the same thread:
// Init and Start are refused at once with one log line, an Exit is carried out by the call it came
// from, a setter does not wait for a run loop that its own caller holds up; and a lifecycle call
// from inside a setter does not wait for a bring-up that waits for that setter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/lifecycle.h"
#include "pipeline/run_loop.h"
#include "tests/support/fixture.h"
#include "tests/support/watchdog.h"

namespace ispctl {
namespace {

enum class Call { Init, Start, Exit, Setter };

int make(Call call) {
    switch (call) {
    case Call::Init:
        return QV_ISP_Init();
    case Call::Start:
        return QV_ISP_Start();
    case Call::Exit:
        return QV_ISP_Exit();
    case Call::Setter:
        return QV_ISP_SetBrightAttr(128);
    }
    return -2;
}

class LifecycleReentry : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        sim::set_time_scale(10);
    }
    void TearDown() override {
        sim::reset();  // no callback is left to call back into the final Exit
        EXPECT_TRUE(test::exits_cleanly(QV_ISP_Exit, threads_before_));
    }

    // Calls back once, on the test's own thread, from the first call of service.
    void call_back_once(const char *service, Call call) {
        sim::set_call_callback(service, [this, call] {
            if (std::this_thread::get_id() != test_thread_ || called_.exchange(true)) return;
            inner_result_.store(make(call));
        });
    }
    int module_threads() const { return test::thread_count() - threads_before_; }

    test::Watchdog watchdog_{std::chrono::seconds(60)};  // first: its thread is not the module's
    const int threads_before_ = test::thread_count();
    const std::thread::id test_thread_ = std::this_thread::get_id();
    std::atomic<bool> called_{false};
    std::atomic<int> inner_result_{-2};
};

// ---- Called back during Init ----

struct DuringInit {
    const char *name;
    const char *service;  // the host service whose callback calls back
    bool sysinfo;         // whether the host has its record
    Call call;
    int inner_result;
    int init_result;
    const char *refusal;  // the one line of a refused call, or null
};

class CalledBackDuringInit : public LifecycleReentry,
                             public ::testing::WithParamInterface<DuringInit> {};

// An Exit ends the bring-up at its next step: no thread starts, and the SDK is shut down once,
// as the Init returns -1. Anything else is refused at once and the bring-up goes on.
TEST_P(CalledBackDuringInit, NeverWaitsForItself) {
    const DuringInit &c = GetParam();
    sim::set_sysinfo_present(c.sysinfo);
    call_back_once(c.service, c.call);
    int init = -2;
    test::capture_stdout([&] { init = QV_ISP_Init(); });
    ASSERT_TRUE(called_.load());
    EXPECT_EQ(inner_result_.load(), c.inner_result);
    EXPECT_EQ(init, c.init_result);
    if (c.call == Call::Exit) {
        EXPECT_EQ(module_threads(), 0);
        EXPECT_EQ(sim::call_count("API_ISP_Exit"), 1u);
        EXPECT_EQ(sim::call_count("API_ISP_Run"), 0u);
        EXPECT_FALSE(sim::state().isp_running);
        EXPECT_EQ(sim::call_names().back(), "API_ISP_Exit") << "nothing after the shutdown";
        if (std::string(c.service) == "GetSysInfo") {
            EXPECT_EQ(sim::call_count("API_ISP_MemInit"), 0u) << "the bring-up went on";
        }
    } else {
        EXPECT_TRUE(test::eventually([&] { return module_threads() == 2; }))
            << "the run loop and the adaptive worker, no watcher";
        EXPECT_EQ(sim::call_count("API_ISP_Exit"), 0u);
    }
    if (c.refusal != nullptr) {
        EXPECT_EQ(sim::count_logs_containing(c.refusal), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CalledBackDuringInit,
    ::testing::Values(
        DuringInit{"ExitFromGetSysInfo", "GetSysInfo", true, Call::Exit, 0, -1, nullptr},
        DuringInit{"ExitFromTheMissingSysInfoLine", "LogTrace", false, Call::Exit, 0, -1, nullptr},
        DuringInit{"ExitFromTheIntegrationTimeLine", "LogTrace", true, Call::Exit, 0, -1, nullptr},
        DuringInit{"ExitFromTheParameterSetKind", "QV_SET_LoadISPHexFileType", true, Call::Exit, 0,
                   -1, nullptr},
        DuringInit{"StartFromGetSysInfo", "GetSysInfo", true, Call::Start, -1, 0,
                   "called from inside QV_ISP_Init on the same thread: refused"},
        DuringInit{"InitFromGetSysInfo", "GetSysInfo", true, Call::Init, -1, 0,
                   "called from inside QV_ISP_Init on the same thread: refused"},
        DuringInit{"StartFromTheParameterSetKind", "QV_SET_LoadISPHexFileType", true, Call::Start,
                   -1, 0, "called from inside QV_ISP_Init on the same thread: refused"},
        DuringInit{"SetterFromTheParameterSetKind", "QV_SET_LoadISPHexFileType", true, Call::Setter,
                   -1, 0,
                   "called back inside a lifecycle call or on a stopping module thread: not "
                   "waiting for the run loop"}),
    [](const ::testing::TestParamInfo<DuringInit> &param) {
        return std::string(param.param.name);
    });

// ---- Called back during Start ----

// The refusal of a second Start is logged under the lifecycle lock: an Exit from that line stops
// the module before the Start returns, an Init or a Start from it is refused.
TEST_F(LifecycleReentry, ExitFromAStartsLogLineIsCarriedOutByThatStart) {
    bring_up();
    ASSERT_EQ(QV_ISP_Start(), 0);
    ASSERT_TRUE(test::eventually([&] { return module_threads() == 3; }));
    call_back_once("LogTrace", Call::Exit);
    EXPECT_EQ(QV_ISP_Start(), -1);
    ASSERT_TRUE(called_.load());
    EXPECT_EQ(inner_result_.load(), 0);
    EXPECT_EQ(sim::call_count("API_ISP_Exit"), 2u) << "the run loop's and the Exit's: stopped "
                                                      "before the Start returned";
    EXPECT_TRUE(test::eventually([&] { return module_threads() == 0; }));
}

TEST_F(LifecycleReentry, InitFromAStartsLogLineIsRefused) {
    bring_up();
    ASSERT_EQ(QV_ISP_Start(), 0);
    call_back_once("LogTrace", Call::Init);
    EXPECT_EQ(QV_ISP_Start(), -1);
    EXPECT_EQ(inner_result_.load(), -1);
    EXPECT_EQ(sim::count_logs_containing("QV_ISP_Init"), 1u);
    EXPECT_EQ(sim::count_logs_containing(
                  "called from inside QV_ISP_Start on the same thread: refused"),
              1u);
    EXPECT_EQ(module_threads(), 3);
}

// ---- Lifecycle calls from inside a setter ----

// Thread A inside a setter, past its run wait, with its host callback held until release(); the
// callback then makes its lifecycle call.
class HeldSetter {
public:
    explicit HeldSetter(int (*call)()) {
        // The run loop has run: the setter's first log line comes after its run wait.
        EXPECT_TRUE(test::eventually([] { return gISPisRun.load() == 1; }));
        sim::set_call_callback("LogTrace", [this, call] {
            if (std::this_thread::get_id() != thread_id_.load() || held_.exchange(true)) return;
            ASSERT_TRUE(test::eventually([&] { return go_.load(); }));
            result_.store(call());
        });
        thread_ = std::jthread([this] {
            thread_id_.store(std::this_thread::get_id());
            const WDRAttr attr{1, 1};
            QV_ISP_SetWDRAttr(&attr);
        });
    }
    bool held() const {
        return test::eventually([&] { return held_.load(); });
    }
    // Lets the callback make its call and waits for the setter to return; the call's result.
    int release() {
        go_.store(true);
        test::capture_stdout([&] { thread_.join(); });
        return result_.load();
    }

private:
    std::atomic<bool> held_{false}, go_{false};
    std::atomic<std::thread::id> thread_id_{};
    std::atomic<int> result_{-2};
    std::jthread thread_;
};

// A's setter is held; the module is shut down and thread B's Init waits for the setters at work,
// A among them. A's callback then calls Exit: A no longer counts as at work while it waits for
// B's Init, which brings the module up; A's Exit then stops it.
TEST_F(LifecycleReentry, ExitFromASettersCallbackDoesNotWaitForABringUpWaitingForThatSetter) {
    bring_up();
    HeldSetter a(QV_ISP_Exit);
    ASSERT_TRUE(a.held());
    ASSERT_EQ(QV_ISP_Exit(), 0);
    std::atomic<int> init_result{-2};
    std::jthread b([&] { init_result.store(QV_ISP_Init()); });
    ASSERT_TRUE(test::eventually([] { return gIspLifecycle.phase() == RunPhase::kBringingUp; }));
    EXPECT_EQ(a.release(), 0);
    b.join();
    EXPECT_EQ(init_result.load(), 0);
    EXPECT_TRUE(test::eventually([&] { return module_threads() == 0; }))
        << "A's Exit came after B's Init";
}

// The setter's callback calls Init after the module has gone down: the bring-up does not wait for
// the setter it was called from.
TEST_F(LifecycleReentry, InitFromASettersCallbackDoesNotWaitForThatSetter) {
    bring_up();
    HeldSetter a(QV_ISP_Init);
    ASSERT_TRUE(a.held());
    ASSERT_EQ(QV_ISP_Exit(), 0);
    EXPECT_EQ(a.release(), 0);
    EXPECT_TRUE(test::eventually([&] { return module_threads() == 2; }));
}

}  // namespace
}  // namespace ispctl
