// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulator's C interface (sim/ispsim.h), as a host team's test uses it: it refuses what it
// cannot honour, its faults, scripts and counts reach the platform calls, it points the module's
// parameter file and log elsewhere, and it names the host-service defaults the module used.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "adaptive/param_sets.h"
#include "adaptive/shell.h"
#include "ispctl/ispctl.h"
#include "ispctl/ispsim.h"
#include "platform/host_services.h"
#include "platform/isp_sdk.h"
#include "sim/module_files.h"
#include "support/files.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

class SimCInterface : public test::SimTest {};

using support::read_file;

TEST_F(SimCInterface, RefusesWhatItCannotHonour) {
    const std::string param_path_too_long(4096, 'p'), log_path_too_long(1024, 'l');
    const int values[] = {1};
    struct Case {
        const char *what;
        int result;
    };
    const Case cases[] = {
        {"fail of a name the module does not import", ispsim_fail("API_ISP_run", -1, 1, 1)},
        {"fail of no name", ispsim_fail(nullptr, -1, 1, 1)},
        {"script of a name the module does not import", ispsim_script("Run", values, 1)},
        {"script without values", ispsim_script("API_ISP_Run", nullptr, 1)},
        {"count of a name the module does not import",
         static_cast<int>(ispsim_call_count("fopen"))},
        {"parameter file path of 4096 bytes", ispsim_set_param_file(param_path_too_long.c_str())},
        {"log path of 1024 bytes", ispsim_set_hex_log(log_path_too_long.c_str())},
        {"time scale 0", ispsim_set_time_scale(0)},
        {"time scale -1", ispsim_set_time_scale(-1)},
        {"sample file to no path", ispsim_write_sample_param_file(nullptr)},
        {"sample file into a missing folder",
         ispsim_write_sample_param_file("/nonexistent/dir/f.hex")},
    };
    for (const Case &c : cases) EXPECT_EQ(c.result, -1) << c.what;
    // What it accepts, for contrast: the same calls with a name the module imports.
    EXPECT_EQ(ispsim_fail("API_ISP_Run", -1, 5, 1), 0);
    EXPECT_EQ(ispsim_script("API_ISP_Run", values, 1), 0);
    EXPECT_EQ(ispsim_script("API_ISP_Run", nullptr, 0), 0);
    EXPECT_EQ(ispsim_call_count("API_ISP_Run"), 0);
}

// Every function driven with the extremes of its arguments (run under ASan and UBSan as well):
// what is out of range is refused with -1 and changes nothing; the bounds themselves are taken;
// nothing overflows, and the module still comes up and goes down afterwards.
TEST_F(SimCInterface, TakesTheExtremesOfEveryArgument) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string param_path_longest(4095, 'p'), log_path_longest(1023, 'l');
    const int values[] = {INT_MIN, INT_MAX};
    struct Case {
        const char *what;
        int result;
        int expected;
    };
    const Case cases[] = {
        {"time scale 1e-300", ispsim_set_time_scale(1e-300), -1},
        {"time scale 1e300", ispsim_set_time_scale(1e300), -1},
        {"time scale the smallest double", ispsim_set_time_scale(DBL_MIN), -1},
        {"time scale the largest double", ispsim_set_time_scale(DBL_MAX), -1},
        {"time scale -0", ispsim_set_time_scale(-0.0), -1},
        {"time scale NaN", ispsim_set_time_scale(nan), -1},
        {"time scale infinity", ispsim_set_time_scale(inf), -1},
        {"time scale minus infinity", ispsim_set_time_scale(-inf), -1},
        {"time scale below the least", ispsim_set_time_scale(ISPSIM_TIME_SCALE_MIN * 0.999), -1},
        {"time scale above the most", ispsim_set_time_scale(ISPSIM_TIME_SCALE_MAX * 1.001), -1},
        {"time scale the least", ispsim_set_time_scale(ISPSIM_TIME_SCALE_MIN), 0},
        {"time scale the most", ispsim_set_time_scale(ISPSIM_TIME_SCALE_MAX), 0},
        {"step time the most", ispsim_set_step_time_us(ISPSIM_STEP_TIME_MAX_US), 0},
        {"step time above the most", ispsim_set_step_time_us(ISPSIM_STEP_TIME_MAX_US + 1), -1},
        {"step time UINT_MAX", ispsim_set_step_time_us(UINT_MAX), -1},
        {"step time 0", ispsim_set_step_time_us(0), 0},
        {"fault from INT_MIN", ispsim_fail("API_ISP_Run", -1, INT_MIN, 1), -1},
        {"fault from 0", ispsim_fail("API_ISP_Run", -1, 0, 1), -1},
        {"fault from INT_MAX", ispsim_fail("API_ISP_Run", -1, INT_MAX, 1), -1},
        {"fault times INT_MAX", ispsim_fail("API_ISP_Run", -1, 1, INT_MAX), -1},
        {"fault from and times the most",
         ispsim_fail("API_ISP_Run", INT_MIN, ISPSIM_FAULT_CALLS_MAX, ISPSIM_FAULT_CALLS_MAX), 0},
        {"fault times INT_MIN: without end", ispsim_fail("API_ISP_Pause", INT_MAX, 1, INT_MIN), 0},
        {"fault times 0: none", ispsim_fail("API_ISP_Resume", -1, 1, 0), 0},
        {"fault of the empty name", ispsim_fail("", -1, 1, 1), -1},
        {"script of SIZE_MAX values", ispsim_script("API_ISP_Run", values, SIZE_MAX), -1},
        {"script above the most values",
         ispsim_script("API_ISP_Run", values, ISPSIM_SCRIPT_VALUES_MAX + 1), -1},
        {"script of the extreme values", ispsim_script("API_ISP_DetectPicSize", values, 2), 0},
        {"script of no name", ispsim_script(nullptr, values, 1), -1},
        {"parameter file of 4095 bytes", ispsim_set_param_file(param_path_longest.c_str()), 0},
        {"parameter file NULL", ispsim_set_param_file(nullptr), 0},
        {"parameter file empty", ispsim_set_param_file(""), 0},
        {"log of 1023 bytes", ispsim_set_hex_log(log_path_longest.c_str()), 0},
        {"log NULL", ispsim_set_hex_log(nullptr), 0},
        {"sample file to the empty path", ispsim_write_sample_param_file(""), -1},
        {"count of the empty name", static_cast<int>(ispsim_call_count("")), -1},
        {"count of no name", static_cast<int>(ispsim_call_count(nullptr)), -1},
        {"defaults into no array of SIZE_MAX",
         static_cast<int>(ispsim_host_defaults_used(nullptr, SIZE_MAX)), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    // Refused values changed nothing: the last scale and step time taken are in force.
    EXPECT_EQ(sim::time_scale(), ISPSIM_TIME_SCALE_MAX);
    EXPECT_EQ(sim::state().run_step_us, 0u);
    EXPECT_EQ(sim::journal("API_ISP_Run").size(), 0u);
    EXPECT_EQ(API_ISP_DetectPicSize(), INT_MIN);
    EXPECT_EQ(API_ISP_DetectPicSize(), INT_MAX);
    EXPECT_EQ(API_ISP_Pause(), INT_MAX);
    EXPECT_EQ(API_ISP_Resume(), 0);

    // The clock at both ends of the scale: it never runs backwards.
    const unsigned long long before = ispsim_clock_ns();
    ASSERT_EQ(ispsim_set_time_scale(ISPSIM_TIME_SCALE_MAX), 0);
    usleep(1000);
    const unsigned long long fast = ispsim_clock_ns();
    EXPECT_GT(fast, before);
    ASSERT_EQ(ispsim_set_time_scale(ISPSIM_TIME_SCALE_MIN), 0);
    EXPECT_GE(ispsim_clock_ns(), fast);
    ASSERT_EQ(ispsim_set_time_scale(ISPSIM_TIME_SCALE_MAX), 0);
    ASSERT_EQ(ispsim_set_param_file(SAMPLE_PARAM_FILE), 0);
    ispsim_clear_faults();
    bring_up();
    EXPECT_EQ(QV_ISP_Exit(), 0);
}

TEST_F(SimCInterface, FaultsScriptsAndCountsReachThePlatformCallsUntilReset) {
    ASSERT_EQ(ispsim_fail("API_ISP_Init", -7, 2, 1), 0);  // the second call only
    const int steps[] = {3, -4};
    ASSERT_EQ(ispsim_script("API_ISP_Run", steps, 2), 0);

    EXPECT_EQ(API_ISP_Init(), 0);
    EXPECT_EQ(API_ISP_Init(), -7);
    EXPECT_EQ(API_ISP_Init(), 0);
    EXPECT_EQ(API_ISP_Run(), 3);
    EXPECT_EQ(API_ISP_Run(), -4);
    EXPECT_EQ(API_ISP_Run(), 0);
    EXPECT_EQ(ispsim_call_count("API_ISP_Init"), 3);
    EXPECT_EQ(ispsim_call_count("API_ISP_Run"), 3);

    ASSERT_EQ(ispsim_fail("API_ISP_Exit", -2, 1, -1), 0);  // every call from now on
    EXPECT_EQ(API_ISP_Exit(), -2);
    EXPECT_EQ(API_ISP_Exit(), -2);
    ispsim_clear_faults();
    EXPECT_EQ(API_ISP_Exit(), 0);

    ASSERT_EQ(ispsim_fail("API_ISP_Init", -7, 1, -1), 0);
    ispsim_reset();
    EXPECT_EQ(ispsim_call_count("API_ISP_Init"), 0);
    EXPECT_EQ(API_ISP_Init(), 0);
}

// The module's bring-up reads the file the host points it to, whatever path it was built with:
// a missing one fails Init, the simulator's sample file brings it up, and no redirection leaves
// the module its own file (or the build's sample when there is none).
TEST_F(SimCInterface, PointsTheModuleToAParameterFile) {
    const test::TempFile sample("c_interface_param");
    ASSERT_EQ(ispsim_write_sample_param_file(sample.path().c_str()), 0);

    ASSERT_EQ(ispsim_set_param_file("/nonexistent/jxk05_mipi_attr.hex"), 0);
    int rc = 0;
    const std::string out = test::capture_stdout([&] { rc = QV_ISP_Init(); });
    EXPECT_EQ(rc, -1);
    EXPECT_NE(out.find("Error: open"), std::string::npos) << out;
    EXPECT_EQ(QV_ISP_Exit(), 0);

    ASSERT_EQ(ispsim_set_param_file(sample.path().c_str()), 0);
    test::capture_stdout([&] { rc = QV_ISP_Init(); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(sim::last_param_file_open().opened, sample.path());
    EXPECT_EQ(QV_ISP_Exit(), 0);

    // The module's own file, or where a build's module reads from where there is none (the
    // camera's path), the sample file that the test build's simulator falls back to.
    ASSERT_EQ(ispsim_set_param_file(nullptr), 0);
    test::capture_stdout([&] { rc = QV_ISP_Init(); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(sim::last_param_file_open().asked, sim::module_param_file());
    if (access(sim::module_param_file(), R_OK) == 0) {
        EXPECT_EQ(sim::last_param_file_open().opened, sim::module_param_file());
    } else {
        EXPECT_EQ(sim::last_param_file_open().opened, SAMPLE_PARAM_FILE);
    }
}

// The module's own log command, as the adaptive worker runs it, appends to the host's file.
TEST_F(SimCInterface, PointsTheModulesLogEntriesToAFile) {
    const test::TempFile log("c_interface_log");
    ASSERT_EQ(ispsim_set_hex_log(log.path().c_str()), 0);
    std::vector<char> command(adaptive::command_buffer_size());
    ASSERT_TRUE(adaptive::format_log_command(command.data(), command.size(), 0x50, 2.0, "TAG"));
    ASSERT_EQ(adaptive::Command_System(command.data()), 0);
    EXPECT_NE(read_file(log.path()).find("TAG"), std::string::npos) << command.data();
    EXPECT_EQ(sim::shell_log().path, log.path());
}

// A step takes at least the time set (a lower bound, so a loaded machine cannot break it).
TEST_F(SimCInterface, GivesEveryIspStepItsTime) {
    ispsim_set_step_time_us(20000);
    const auto begin = std::chrono::steady_clock::now();
    API_ISP_Run();
    API_ISP_Run();
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(40));
}

// This test process defines no host service, so the module's calls reach the simulator's
// defaults; the interface names those used, in the import list's order, and no SDK call.
TEST_F(SimCInterface, NamesTheHostServiceDefaultsUsed) {
    EXPECT_EQ(ispsim_host_defaults_used(nullptr, 0), 0u);
    LogTrace("%s %d a line\n", "test", 1);
    GetSysInfo();
    API_ISP_Run();
    const char *names[4] = {};
    ASSERT_EQ(ispsim_host_defaults_used(names, 4), 2u);
    EXPECT_STREQ(names[0], "GetSysInfo");
    EXPECT_STREQ(names[1], "LogTrace");
    const char *one[1] = {};
    EXPECT_EQ(ispsim_host_defaults_used(one, 1), 2u);  // the count, with room for one name
    EXPECT_STREQ(one[0], "GetSysInfo");
    ispsim_reset();
    EXPECT_EQ(ispsim_host_defaults_used(nullptr, 0), 0u);
}

}  // namespace
}  // namespace ispctl
