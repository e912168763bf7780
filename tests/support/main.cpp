// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The main of every suite that drives the module: one test per process. The module's state is
// process-wide, as on the camera, so a second test in the same process would start from what the
// first left behind; such a run is refused with a message saying how to run a test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class OneTestPerProcess : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest &unit) override {
        const int repeat = GTEST_FLAG_GET(repeat);
        if (unit.test_to_run_count() <= 1 && repeat == 1) return;
        std::fprintf(stderr,
                     "%d tests selected (repeat %d), but each test needs a process of its own: the "
                     "module's state is process-wide.\n"
                     "Run one test with --gtest_filter=Suite.Name (--gtest_list_tests lists them), "
                     "or all of them with ctest (ctest --preset dev -R Suite.Name for some; "
                     "--repeat until-fail:N to repeat one).\n",
                     unit.test_to_run_count(), repeat);
        std::fflush(stderr);
        std::_Exit(2);
    }
};

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new OneTestPerProcess);
    return RUN_ALL_TESTS();
}
