// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Shared test fixtures: a fresh simulated platform for every test, capture of the module's
// standard output, and waiting for a module thread with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ispctl/ispctl.h"
#include "sim/sim.h"

namespace ispctl::test {

// Polls pred until it holds or the timeout has passed; returns its last value.
bool eventually(const std::function<bool()> &pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the bodies on threads of their own, released together, and waits for all of them.
void at_once(const std::vector<std::function<void()>> &bodies);

// The threads of the process now (support::thread_count), a sanitizer runtime's own helper thread
// already started.
int thread_count();

// Runs exit_call (QV_ISP_Exit, or the table's Exit) and checks what an Exit promises: it returns
// 0, the process's threads are soon back to threads_before (no module thread is left), and no
// platform call comes after it.
::testing::AssertionResult exits_cleanly(const std::function<int()> &exit_call, int threads_before);

// Runs f and returns what the process wrote to standard output meanwhile.
std::string capture_stdout(const std::function<void()> &f);

// A path for a temporary file of this test, removed when the test ends.
class TempFile {
public:
    explicit TempFile(const std::string &stem);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const std::string &path() const { return path_; }
    bool write(const std::vector<std::uint8_t> &bytes) const;

private:
    std::string path_;
};

// Every test starts from the simulator's defaults with a 1920 x 1080 picture, and ends with the
// module shut down, so that no module thread outlives the test.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        sim::set_picture_size(1920, 1080);
    }
    void TearDown() override { QV_ISP_Exit(); }

    // Brings the module up, quietly, and waits until the run loop has run once.
    void bring_up() {
        int rc = -1;
        capture_stdout([&] { rc = QV_ISP_Init(); });
        ASSERT_EQ(rc, 0);
        ASSERT_TRUE(eventually([] { return sim::call_count("API_ISP_Run") > 0; }));
    }
};

// A test that starts with the module up and its run loop stepping every 2 ms.
class RunningModuleTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        sim::set_time_scale(10);
        bring_up();
    }
    // The platform calls the test's own calls made, those of the module's threads left out.
    static std::vector<std::string> own_calls() { return sim::own_call_names({"LogTrace"}); }
};

}  // namespace ispctl::test

namespace ispctl::test {

// One standard-output message of the module: "[function - line]: text".
struct Printed {
    std::string function;
    int line = 0;
    std::string text;
};
// Splits captured standard output into the module's messages.
std::vector<Printed> split_printed(const std::string &out);
// The texts alone.
std::vector<std::string> printed_texts(const std::string &out);

}  // namespace ispctl::test
