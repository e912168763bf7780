// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A child forked from a process running the module: the parent's module threads do not exist in
// it, and it never joins or signals them. exit() in the child is clean, QV_ISP_Exit there returns
// without touching the parent's threads or the SDK, Init and Start are refused, a setter does not
// wait, and a register read does not wait for the ISP lock that the parent's run loop held at the
// fork. The parent's module runs on untouched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/fixture.h"

namespace ispctl {
namespace {

// What the child does before it calls exit(): its exit status is 0 when every check held, else
// the number of the first that failed.
struct ChildCase {
    const char *name;
    int (*child)();
};

int child_exits() { return 0; }

int child_calls_exit() {
    const std::size_t sdk_exits = sim::call_count("API_ISP_Exit");
    if (QV_ISP_Exit() != 0) return 1;
    if (sim::call_count("API_ISP_Exit") != sdk_exits) return 2;
    if (sim::count_logs_containing("in a forked child: the module's threads and the SDK are the "
                                   "parent's, nothing stopped") != 1)
        return 3;
    return 0;
}

int child_is_refused() {
    const std::size_t sdk_inits = sim::call_count("API_ISP_Init");
    if (QV_ISP_Init() != -1) return 1;
    if (QV_ISP_Start() != -1) return 2;
    if (sim::call_count("API_ISP_Init") != sdk_inits) return 3;
    if (sim::count_logs_containing("in a forked child: the module is the parent's, refused") != 2)
        return 4;
    if (QV_ISP_SetBrightAttr(100) != -1) return 5;  // no run loop is coming here
    return 0;
}

int child_reads_a_register() { return QV_Read_Sensor_Register_Func(0x4C) == 55 ? 0 : 1; }

// Each of the module's three threads held inside a platform call of its own until released: at
// the fork none of them is in the middle of an allocation or holds a lock of the simulator (whose
// state the child inherits), and the run loop, held in its ISP step, holds the ISP lock. The run
// loop is held last, once the adaptive worker is held before its register read and so waits for
// no ISP lock.
class HeldThreads {
public:
    // The callbacks capture no more than fits in the callable itself: a copy of one on a held
    // thread's stack holds no heap block that only that stack, absent in the child, points to.
    // Their state outlives the test: a run loop still calling one after a failed check (the
    // module is stopped only by the fixture) finds it released, never a dead stack frame.
    HeldThreads() {
        for (auto &once : state_.once) once.store(false);
        state_.held.store(0);
        state_.released.store(false);
        const char *const calls[] = {"QV_GET_ChangeResolutionFlag", "QV_GET_IRCUT_VALUE",
                                     "API_ISP_Run"};
        for (int i = 0; i < 3; ++i)
            sim::set_call_callback(calls[i], [i] {
                if (i == 2 && state_.held.load() < 2) return;  // the run loop: last
                if (state_.once[i].exchange(true)) return;
                state_.held.fetch_add(1);
                while (!state_.released.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
    }
    ~HeldThreads() { release(); }
    HeldThreads(const HeldThreads &) = delete;
    HeldThreads &operator=(const HeldThreads &) = delete;
    bool all_held() const {
        return test::eventually([] { return state_.held.load() == 3; });
    }
    void release() { state_.released.store(true); }

private:
    struct State {
        std::atomic<bool> once[3];
        std::atomic<int> held;
        std::atomic<bool> released;
    };
    static State state_;
};

HeldThreads::State HeldThreads::state_{};

class ForkedChild : public test::SimTest, public ::testing::WithParamInterface<ChildCase> {};

TEST_P(ForkedChild, NeverTouchesTheParentsModuleThreads) {
#if defined(__SANITIZE_THREAD__)
    // Its runtime gives up on a child forked from a threaded process: the child may hang in it.
    GTEST_SKIP() << "a child forked from a threaded process does not run under the thread "
                    "sanitizer";
#endif
    const ChildCase &c = GetParam();
    const int threads_before = test::thread_count();
    sim::set_time_scale(50);  // the watcher's first sample after 0.2 s
    sim::set_sensor_register(0x4C, 55);
    bring_up();
    HeldThreads held;
    ASSERT_EQ(QV_ISP_Start(), 0);
    ASSERT_TRUE(held.all_held());
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) std::exit(c.child());

    int status = 0;
    const bool ended = test::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the child hung";
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "check failed in the child";

    held.release();
    EXPECT_EQ(test::thread_count(), threads_before + 3);
    const std::size_t steps = sim::call_count("API_ISP_Run");
    EXPECT_TRUE(test::eventually([&] { return sim::call_count("API_ISP_Run") > steps + 3; }))
        << "the parent's run loop goes on";
    EXPECT_TRUE(test::exits_cleanly(QV_ISP_Exit, threads_before));
}

INSTANTIATE_TEST_SUITE_P(
    Children, ForkedChild,
    ::testing::Values(ChildCase{"ExitsAtOnce", child_exits},
                      ChildCase{"CallsExitThenExits", child_calls_exit},
                      ChildCase{"IsRefusedInitStartAndTheRunWait", child_is_refused},
                      ChildCase{"ReadsARegisterTheRunLoopHeldTheLockFor", child_reads_a_register}),
    [](const ::testing::TestParamInfo<ChildCase> &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace ispctl
