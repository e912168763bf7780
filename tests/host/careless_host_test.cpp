// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A careless host: a host thread cancelled inside a setter or inside Init, while the call is in a
// platform call that is a cancellation point, leaves nothing held (the cancel is acted on after
// the call); and a module call made back from inside the SDK's ISP step, on the run loop's own
// thread, returns -1 at once with one line instead of waiting for that thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "ispctl/ispctl.h"
#include "tests/support/fixture.h"
#include "tests/support/watchdog.h"

namespace ispctl {
namespace {

// ---- Cancelled inside a module call ----

// What a host thread cancelled inside a module call saw: whether the call returned before the
// thread ended, what it returned, and whether the thread ended by the cancel.
struct Cancelled {
    bool call_returned = false;
    int result = -2;
    bool thread_cancelled = false;
};

struct CancelInside {
    std::atomic<pthread_t> self{};
    const std::function<int()> *call = nullptr;
    std::atomic<bool> returned{false};
    std::atomic<int> result{-2};
};

void *cancelled_host_thread(void *arg) {
    auto &inside = *static_cast<CancelInside *>(arg);
    inside.self.store(pthread_self());
    inside.result.store((*inside.call)());
    inside.returned.store(true);
    pthread_testcancel();  // the host's next cancellation point: the thread ends here
    return nullptr;
}

// A host thread makes call; the host callback of service, on that thread, cancels it and then
// sleeps (a cancellation point) inside the platform call.
Cancelled cancel_inside(const char *service, const std::function<int()> &call) {
    CancelInside inside;
    inside.call = &call;
    std::atomic<bool> fired{false};
    sim::set_call_callback(service, [&] {
        if (!pthread_equal(pthread_self(), inside.self.load()) || fired.exchange(true)) return;
        pthread_cancel(pthread_self());
        usleep(1000);
    });
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, nullptr, cancelled_host_thread, &inside), 0);
    void *status = nullptr;
    pthread_join(thread, &status);
    sim::set_call_callback(service, nullptr);
    EXPECT_TRUE(fired.load()) << service << " was not called on the cancelled thread";
    return {inside.returned.load(), inside.result.load(), status == PTHREAD_CANCELED};
}

class CancelledHostThread : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        sim::set_time_scale(10);
    }
    test::Watchdog watchdog_{std::chrono::seconds(60)};
};

// Cancelled inside the SDK call of a setter: the setter returns first, then the thread ends. The
// setters' gate does not count it: Exit, a new bring-up and later setters all return.
TEST_F(CancelledHostThread, InsideASetterTheSetterReturnsAndTheGateIsLeft) {
    bring_up();
    const std::function<int()> setter = [] { return QV_ISP_SetContrastAttr(200); };
    const Cancelled cancelled = cancel_inside("API_ISP_GetContrastCfg", setter);
    EXPECT_TRUE(cancelled.thread_cancelled);
    EXPECT_TRUE(cancelled.call_returned);
    EXPECT_EQ(cancelled.result, 0);
    EXPECT_EQ(QV_ISP_Exit(), 0);
    int rc = -1;
    test::capture_stdout([&] { rc = QV_ISP_Init(); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(QV_ISP_SetBrightAttr(140), 0);
}

// Cancelled inside Init's host call (GetSysInfo) or SDK call: Init finishes its bring-up first,
// then the thread ends. The lifecycle lock is free: Start and Exit return, and Init comes up again.
TEST_F(CancelledHostThread, InsideInitTheBringUpFinishesAndTheLifecycleLockIsFree) {
    for (const char *service : {"GetSysInfo", "API_ISP_SensorInit"}) {
        SCOPED_TRACE(service);
        // Its progress lines are not captured: the capture would end with the thread.
        const std::function<int()> init = [] { return QV_ISP_Init(); };
        const Cancelled cancelled = cancel_inside(service, init);
        EXPECT_TRUE(cancelled.thread_cancelled);
        EXPECT_TRUE(cancelled.call_returned);
        EXPECT_EQ(cancelled.result, 0);
        EXPECT_TRUE(test::eventually([] { return sim::call_count("API_ISP_Run") > 0; }));
        EXPECT_EQ(QV_ISP_SetBrightAttr(140), 0);
        EXPECT_EQ(QV_ISP_Start(), 0);
        EXPECT_EQ(QV_ISP_Exit(), 0);
        sim::reset();
        sim::set_picture_size(1920, 1080);
        sim::set_time_scale(10);
    }
    bring_up();
}

// A thread cancelled in the run wait, before Init, holds nothing there: it ends at its next poll,
// and the module comes up as ever.
TEST_F(CancelledHostThread, WaitingForTheRunLoopItCanStillBeCancelled) {
#if defined(__SANITIZE_ADDRESS__)
    // Its runtime leaves poisoned the stack frames that a cancellation unwinds past, and reports
    // the thread's own exit writing there. (The tests above end their threads outside any frame
    // of the module or the simulator, so they run under it.)
    GTEST_SKIP() << "a thread cancelled deep in its stack does not exit cleanly under the "
                    "address sanitizer";
#endif
    pthread_t thread;
    const auto waiting_setter = [](void *) -> void * {
        QV_ISP_SetBrightAttr(140);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, nullptr, waiting_setter, nullptr), 0);
    ASSERT_TRUE(test::eventually([] { return sim::count_logs_containing("gISPisRun == 0") > 0; }));
    pthread_cancel(thread);
    void *status = nullptr;
    pthread_join(thread, &status);
    EXPECT_EQ(status, PTHREAD_CANCELED);
    bring_up();
    EXPECT_EQ(QV_ISP_SetBrightAttr(140), 0);
}

// ---- Called back from inside the ISP step ----

struct InsideStep {
    const char *name;
    int (*call)();
};

IspTMPInfo gBlock;
const InsideStep kInsideStep[] = {
    {"QV_ISP_SetBrightAttr", [] { return QV_ISP_SetBrightAttr(140); }},
    {"QV_ISP_SetWDRAttr",
     [] {
         WDRAttr wdr{};
         return QV_ISP_SetWDRAttr(&wdr);
     }},
    {"QV_SetVideoInversion", [] { return QV_SetVideoInversion(); }},
    {"QV_Read_Sensor_Register_Func", [] { return QV_Read_Sensor_Register_Func(0x4c); }},
    {"QV_Write_Sensor_Register_Func", [] { return QV_Write_Sensor_Register_Func(0x10, 1); }},
    {"QV_Write_SensorBlackPointFunc", [] { return QV_Write_SensorBlackPointFunc(1); }},
    {"QV_Write_Sensor_Register_0X85_Func", [] { return QV_Write_Sensor_Register_0X85_Func(1); }},
    {"QV_Write_Sensor_Register_BIT_Func",
     [] { return QV_Write_Sensor_Register_BIT_Func(0x10, 1, 1); }},
    {"QV_Read_SensorTMP_4A_4F_Func", [] { return QV_Read_SensorTMP_4A_4F_Func(&gBlock); }},
    {"QV_ISP_Init", [] { return QV_ISP_Init(); }},
    {"QV_ISP_Start", [] { return QV_ISP_Start(); }},
    {"QV_ISP_Exit", [] { return QV_ISP_Exit(); }},
};

class CalledFromInsideTheIspStep
    : public test::SimTest,
      public ::testing::WithParamInterface<std::tuple<InsideStep, int>> {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        sim::set_time_scale(10);
    }
    test::Watchdog watchdog_{std::chrono::seconds(60)};
};

// From the first step (before the run flag is up) and from a later one, on the run loop's thread:
// the call returns -1 at once with one line naming it, and touches no register; the run loop steps
// on, and the host's own calls and Exit return as ever.
TEST_P(CalledFromInsideTheIspStep, ReturnsMinusOneAndTheRunLoopGoesOn) {
    const auto [inside, step] = GetParam();
    std::atomic<int> steps{0};
    std::atomic<int> result{-2};
    std::atomic<std::size_t> reads_inside{0};
    sim::set_call_callback("API_ISP_Run", [&, call = inside.call, step = step] {
        if (steps.fetch_add(1) + 1 != step) return;
        const std::size_t reads = sim::call_count("Sensor_Read") + sim::call_count("Sensor_Write");
        result.store(call());
        reads_inside.store(sim::call_count("Sensor_Read") + sim::call_count("Sensor_Write") -
                           reads);
    });
    int rc = -1;
    test::capture_stdout([&] { rc = QV_ISP_Init(); });
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(test::eventually([&] { return steps.load() > step + 3; }));
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(reads_inside.load(), 0u);
    EXPECT_EQ(sim::count_logs_containing("called from inside the ISP step: refused"), 1u);
    const std::string refusal =
        std::string(inside.name) + " [0-9]+ called from inside the ISP step: refused\n";
    EXPECT_THAT(sim::trace_lines(), ::testing::Contains(::testing::MatchesRegex(refusal)));
    EXPECT_EQ(QV_ISP_SetBrightAttr(140), 0);
    EXPECT_GE(QV_Read_Sensor_Register_Func(0x4c), 0);
    EXPECT_EQ(QV_ISP_Exit(), 0);
}

std::string inside_step_case_name(
    const ::testing::TestParamInfo<CalledFromInsideTheIspStep::ParamType> &info) {
    return std::string(std::get<0>(info.param).name) + "_FromStep" +
           std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Table, CalledFromInsideTheIspStep,
                         ::testing::Combine(::testing::ValuesIn(kInsideStep),
                                            ::testing::Values(1, 5)),
                         inside_step_case_name);

}  // namespace
}  // namespace ispctl
