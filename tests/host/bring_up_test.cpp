// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Bring-up (QV_ISP_Init) and shutdown (QV_ISP_Exit): the SDK call order, the progress messages,
// the result of each failing step, the parameter load and the sensor descriptor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "platform/sensor_driver.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The platform calls of a bring-up, up to the first ISP step; log calls left out, and so is the
// adaptive worker's own GetSysInfo as it starts.
std::vector<std::string> bring_up_calls() {
    std::vector<std::string> calls;
    bool sys_info_seen = false;
    for (const std::string &name : sim::call_names_except({"LogTrace"})) {
        // From the first run-loop step on, the order depends on thread timing, so the list ends
        // here. After a failed bring-up there is no such step and the whole journal is returned.
        if (name == "API_ISP_Run") break;
        // std::exchange returns the old flag and sets it, so the first GetSysInfo is kept and
        // later ones are dropped. The name is tested first, so other calls leave the flag alone.
        if (name == "GetSysInfo" && std::exchange(sys_info_seen, true)) continue;
        calls.push_back(name);
    }
    return calls;
}

// Shared by the bring-up and shutdown tests. A call to init() replaces out_, so printed()
// describes the latest bring-up only.
class BringUp : public test::SimTest {
protected:
    // Runs QV_ISP_Init and keeps what it printed.
    int init() {
        // A start value that differs from the 0 and -1 the tests expect, so a result that was
        // never assigned cannot pass for a real one.
        int rc = -2;
        out_ = test::capture_stdout([&] { rc = QV_ISP_Init(); });
        return rc;
    }
    std::vector<std::string> printed() const { return test::printed_texts(out_); }
    std::string out_;
};

TEST_F(BringUp, CallsTheSdkInOrderAndStartsTheRunLoop) {
    ASSERT_EQ(init(), 0);
    EXPECT_THAT(bring_up_calls(),
                ElementsAre("GetSysInfo", "API_ISP_MemInit", "API_ISP_EnableCircularErrStopFlow",
                            "API_ISP_GetBinAddr", "FHAdv_Isp_SensorInit", "API_ISP_SensorRegCb",
                            "API_ISP_SensorInit", "API_ISP_SetSensorFmt", "API_ISP_Init",
                            "API_ISP_LoadIspParam", "API_ISP_GetContrastCfg",
                            "API_ISP_GetSaturation", "API_ISP_GetApcCfg", "API_ISP_GetAeCfg",
                            "QV_SET_LoadISPHexFileType", "API_ISP_GetViAttr",
                            "API_ISP_GetBinAddr"));
    EXPECT_TRUE(test::eventually([] { return sim::call_count("API_ISP_Run") >= 2; }));

    const sim::State s = sim::state();
    EXPECT_EQ(s.mem_width, 2592u);
    EXPECT_EQ(s.mem_height, 1944u);
    EXPECT_EQ(s.sensor_format, 0x604u);
    EXPECT_EQ(s.hex_file_type, 0);
    EXPECT_TRUE(s.params_recognised);
    // The sensor the SDK registered is the one FHAdv_Isp_SensorInit returned in word 3.
    const std::vector<sim::Call> reg = sim::journal("API_ISP_SensorRegCb");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_THAT(reg[0].args, ElementsAre(0, 1));
    EXPECT_EQ(sim::journal("FHAdv_Isp_SensorInit").at(0).args.at(0), 1);  // one sensor
}

TEST_F(BringUp, PrintsEachStepWithTheFunctionPrefix) {
    sim::set_sysinfo_u8(1313, 1);
    ASSERT_EQ(init(), 0);
    const std::string path = sim::module_param_file();
    // The version line first, then the steps.
    std::vector<std::string> texts = printed();
    ASSERT_FALSE(texts.empty());
    EXPECT_THAT(texts.front(), ::testing::MatchesRegex("ispctl [^ ]+ build-id [0-9a-f]+\n"));
    texts.erase(texts.begin());
    EXPECT_THAT(texts,
                ElementsAreArray({std::string("ISP_INIT_WIDTH 2592  ISP_INIT_HEIGHT 1944 \n"),
                                  std::string("API_ISP_MemInit successful \n"),
                                  std::string("API_ISP_EnableCircularErrStopFlow successful \n"),
                                  std::string("API_ISP_GetBinAddr successful \n"),
                                  std::string("FHAdv_Isp_SensorInit successful \n"),
                                  std::string("sensor name = jxk05_mipi \n"),
                                  std::string("API_ISP_SensorRegCb successful \n"),
                                  std::string("API_ISP_SensorInit successful \n"),
                                  std::string("API_ISP_SetSensorFmt g_isp_format = 0x603 \n"),
                                  std::string("API_ISP_Init successful \n"),
                                  "fopen " + path + " successful \n",
                                  "#########ISP_HEX_PATH = " + path + "###########\n",
                                  std::string("FHEX_UpdateSensorInttMax successful \n"),
                                  std::string("QV_ISP_Initshide  successful \n")}));
    std::vector<test::Printed> messages = test::split_printed(out_);
    messages.erase(messages.begin());
    for (const test::Printed &message : messages) {
        EXPECT_EQ(message.function, "QV_ISP_Init");
        EXPECT_GT(message.line, 0);
    }
    EXPECT_EQ(g_isp_format, 0x603);
    EXPECT_EQ(g_ispSensorFrameRate, 25);
}

TEST_F(BringUp, WithoutSysInfoReturnsMinusOneBeforeAnySdkCall) {
    sim::set_sysinfo_present(false);
    EXPECT_EQ(init(), -1);
    EXPECT_EQ(out_, "");
    EXPECT_THAT(bring_up_calls(), ElementsAre("GetSysInfo"));
    EXPECT_THAT(sim::trace_lines(),
                ElementsAre(::testing::MatchesRegex("QV_ISP_Init [0-9]+ NULL == pSysInfo\n")));
}

// One row per failing step: the call to fail, the code it returns, what Init then returns, and the
// last message printed. The first two steps pass their code on, so 5 stays 5; the other rows turn
// it into -1.
struct StepFailure {
    const char *fn;
    int code;
    int result;
    const char *message;
};

class BringUpStepFails : public BringUp, public ::testing::WithParamInterface<StepFailure> {};

// A failing step ends Init with its result and message; no later step runs.
TEST_P(BringUpStepFails, EndsWithTheStepsResultAndMessage) {
    const StepFailure &c = GetParam();
    sim::fail(c.fn, c.code);
    EXPECT_EQ(init(), c.result);
    // Guards the back() call on the next line, which is undefined on an empty vector.
    ASSERT_FALSE(printed().empty());
    EXPECT_EQ(printed().back(), c.message);
    const std::vector<std::string> calls = bring_up_calls();
    ASSERT_FALSE(calls.empty());
    // The failing call must be the last one in the journal. For API_ISP_GetBinAddr, which a full
    // bring-up calls twice, the failure already strikes at the first call.
    EXPECT_EQ(calls.back(), c.fn);
    EXPECT_EQ(sim::call_count("API_ISP_Run"), 0u);
    // Matters most for the API_ISP_GetViAttr row, which fails after the parameter file has been
    // opened and loaded.
    EXPECT_EQ(sim::open_param_files(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, BringUpStepFails,
    ::testing::Values(
        StepFailure{"API_ISP_MemInit", 5, 5, "Error: API_ISP_MemInit failed with 5\n"},
        StepFailure{"API_ISP_EnableCircularErrStopFlow", 7, 7,
                    "Error: API_ISP_EnableCircularErrStopFlow failed with 7\n"},
        StepFailure{"API_ISP_GetBinAddr", 3, -1, "Error: API_ISP_GetBinAddr failed with 3\n"},
        StepFailure{"FHAdv_Isp_SensorInit", -2, -1, "FHAdv_Isp_SensorInit failed: -2\n"},
        StepFailure{"API_ISP_SensorRegCb", 4, -1, "Error: API_ISP_SensorRegCb failed with 4\n"},
        StepFailure{"API_ISP_SensorInit", 6, -1, "Error: API_ISP_SensorInit failed with 6\n"},
        StepFailure{"API_ISP_SetSensorFmt", 8, -1, "Error: API_ISP_SetSensorFmt failed with 8\n"},
        StepFailure{"API_ISP_Init", 9, -1, "Error: API_ISP_Init failed with 9\n"},
        StepFailure{"API_ISP_GetViAttr", 11, -1,
                    "Error: FHEX_UpdateSensorInttMax failed with 11\n"}));

TEST_F(BringUp, PositiveSensorInitResultIsSuccess) {
    // Only a negative result from this step is an error: -2 ends the bring-up in the table above,
    // while 3 lets it go on.
    sim::fail("FHAdv_Isp_SensorInit", 3);
    EXPECT_EQ(init(), 0);
}

// A parameter file that cannot be opened, or opened but not read (a directory: the read fails
// with EISDIR), fails the bring-up after API_ISP_Init with the same message, loads nothing and
// leaves no file open (nor, under ASan, its buffer allocated).
struct UnreadableFile {
    const char *name;
    bool directory;  // the path names a directory; else nothing
};

class UnreadableParameterFile : public BringUp,
                                public ::testing::WithParamInterface<UnreadableFile> {};

TEST_P(UnreadableParameterFile, FailsAfterIspInitAndLoadsNothing) {
    test::TempFile path("param.hex");
    if (GetParam().directory) {
        ASSERT_EQ(mkdir(path.path().c_str(), 0700), 0);
    }
    sim::set_param_file(path.path());
    EXPECT_EQ(init(), -1);
    EXPECT_EQ(printed().back(),
              "Error: open " + std::string(sim::module_param_file()) + " failed!\n");
    EXPECT_EQ(bring_up_calls().back(), "API_ISP_Init");
    EXPECT_EQ(sim::call_count("API_ISP_LoadIspParam"), 0u);
    EXPECT_EQ(sim::call_count("QV_SET_LoadISPHexFileType"), 0u);
    EXPECT_EQ(sim::open_param_files(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableParameterFile,
                         ::testing::Values(UnreadableFile{"Missing", false},
                                           UnreadableFile{"Directory", true}),
                         [](const ::testing::TestParamInfo<UnreadableFile> &row) {
                             // Names the instances after the row. GoogleTest accepts only letters,
                             // digits and underscores here, so the name field has to keep to
                             // those.
                             return std::string(row.param.name);
                         });

TEST_F(BringUp, InttMaxFailureLogsTheReadFailureFirst) {
    sim::fail("API_ISP_GetViAttr", 11);
    EXPECT_EQ(init(), -1);
    // The log line comes from the helper that made the read and carries the SDK code 11. The
    // message Init prints for the same failure is checked in the step table.
    EXPECT_THAT(sim::trace_lines(),
                ElementsAre(::testing::MatchesRegex(
                    "FHEX_UpdateSensorInttMax [0-9]+: IspGetViAttrFail\\(11\\)\\.\\.\n")));
}

// The block handed to the SDK always has the parameter memory's size.
struct LoadCase {
    unsigned file_size;
    unsigned param_size;
};

class ParameterLoad : public BringUp, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ParameterLoad, HandsTheSdkExactlyOneBlockOfTheMemorysSize) {
    const LoadCase &c = GetParam();
    std::vector<std::uint8_t> file(c.file_size);
    // A pattern in which neighbouring bytes differ, so that a copy starting at the wrong offset is
    // noticed: bytes 0, 1 and 2 are 1, 8 and 15, and byte 37 is 260, stored as 4.
    for (unsigned i = 0; i < c.file_size; ++i) file[i] = static_cast<std::uint8_t>(i * 7 + 1);
    test::TempFile hex("params.hex");
    ASSERT_TRUE(hex.write(file));
    sim::set_param_file(hex.path());
    sim::with_state([&](sim::State &s) { s.param_size = c.param_size; });

    ASSERT_EQ(init(), 0);
    const std::vector<std::uint8_t> loaded = sim::state().loaded_params;
    ASSERT_EQ(loaded.size(), c.param_size);
    // The part that must match the file. A 100-byte file gives 100 bytes followed by zeros; a
    // 6000-byte file for a memory of 4096 is cut at 4096; an empty file gives zeros throughout.
    const unsigned common = std::min(c.file_size, c.param_size);
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.begin() + common, file.begin()));
    EXPECT_TRUE(std::all_of(loaded.begin() + common, loaded.end(), [](auto b) { return b == 0; }))
        << "the part past a short file's end is zero";
    // The test pattern is not a parameter set the simulator knows, yet Init succeeded: the
    // contents are handed on without being judged.
    EXPECT_FALSE(sim::state().params_recognised);
    EXPECT_EQ(sim::open_param_files(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ParameterLoad,
                         ::testing::Values(LoadCase{100, sim::kParamMemSize},
                                           LoadCase{sim::kParamMemSize, sim::kParamMemSize},
                                           LoadCase{sim::kParamMemSize + 1000, sim::kParamMemSize},
                                           LoadCase{0, 4096}, LoadCase{6000, 4096}));

TEST_F(BringUp, SampleParameterFileTuningReachesTheSdk) {
    ASSERT_EQ(init(), 0);
    const sim::State s = sim::state();
    EXPECT_TRUE(s.params_recognised);
    EXPECT_EQ(s.loaded_params, sim::sample_param_file());
    // A value that arrives in the AE configuration through the loaded file, which shows that the
    // block was applied and not merely copied.
    EXPECT_EQ(s.ae_cfg.u08LumaRef, 60);
}

TEST_F(BringUp, SecondInitWhileRunningReturnsMinusOneAndStartsNothing) {
    ASSERT_EQ(init(), 0);
    // Taken after the first bring-up, so an unchanged count shows that the second Init was refused
    // before its first memory step.
    const std::size_t meminit = sim::call_count("API_ISP_MemInit");
    EXPECT_EQ(init(), -1);
    EXPECT_EQ(sim::call_count("API_ISP_MemInit"), meminit);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(sim::count_logs_containing("isp_proc is already running"), 1u);
}

TEST_F(BringUp, InitAfterExitStartsAFreshRunLoop) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(QV_ISP_Exit(), 0);
    // Exit has waited for the run loop to end, so this count stands still until the new loop
    // starts. Any increase must come from the second bring-up.
    const std::size_t steps = sim::call_count("API_ISP_Run");
    ASSERT_EQ(init(), 0);
    EXPECT_TRUE(test::eventually([&] { return sim::call_count("API_ISP_Run") > steps; }));
}

// ---- Shutdown ----

using Shutdown = BringUp;

TEST_F(Shutdown, WithoutRunLoopWaitsForNothingAndShutsTheSdkDown) {
    EXPECT_EQ(QV_ISP_Exit(), 0);
    // The log call is included on purpose: the trace line comes first, then the SDK shutdown, with
    // no other call between them.
    EXPECT_THAT(sim::call_names(), ElementsAre("LogTrace", "API_ISP_Exit"));
    EXPECT_THAT(sim::trace_lines(), ElementsAre(::testing::MatchesRegex("QV_ISP_Exit [0-9]+\n")));
}

TEST_F(Shutdown, StopsTheRunLoopWhichShutsTheSdkDownBeforeExitDoes) {
    ASSERT_EQ(init(), 0);
    // Makes sure the loop is really running before Exit is called, so that the test covers
    // stopping a busy loop and not one that has yet to start.
    ASSERT_TRUE(test::eventually([] { return sim::call_count("API_ISP_Run") >= 3; }));
    EXPECT_EQ(QV_ISP_Exit(), 0);
    const std::vector<std::string> calls = sim::call_names_except({"LogTrace"});
    // Protects the two index calculations below, which would wrap around on a shorter list.
    ASSERT_GE(calls.size(), 2u);
    // The run loop's own API_ISP_Exit, then Exit's; no ISP step after either.
    EXPECT_EQ(calls[calls.size() - 1], "API_ISP_Exit");
    EXPECT_EQ(calls[calls.size() - 2], "API_ISP_Exit");
    EXPECT_EQ(sim::call_count("API_ISP_Exit"), 2u);
    EXPECT_FALSE(sim::state().isp_running);

    // A second Exit waits for nothing and still calls API_ISP_Exit.
    const std::size_t steps = sim::call_count("API_ISP_Run");
    EXPECT_EQ(QV_ISP_Exit(), 0);
    EXPECT_EQ(sim::call_count("API_ISP_Exit"), 3u);
    EXPECT_EQ(sim::call_count("API_ISP_Run"), steps);
}

// ---- Sensor descriptor ----

TEST(SensorDescriptor, HoldsTheNameAndTheDriverEntries) {
    EXPECT_STREQ(g_sensor_infos.name, "jxk05_mipi");
    EXPECT_EQ(g_sensor_infos.reserved[0], 0u);
    EXPECT_EQ(g_sensor_infos.reserved[1], 0u);
    EXPECT_EQ(g_sensor_infos.reserved[2], 0u);
    // Compares addresses, so an entry wired to another function of the same signature would be
    // caught even though it compiles.
    EXPECT_EQ(g_sensor_infos.Sensor_Create, &Sensor_Create);
    EXPECT_EQ(g_sensor_infos.GetMirrorFlipBayerFormat, &GetMirrorFlipBayerFormat);
    EXPECT_EQ(g_sensor_infos.GetSensorAwbGain, &GetSensorAwbGain);
    EXPECT_EQ(g_sensor_infos.GetSensorLtmCurve, &GetSensorLtmCurve);
    EXPECT_EQ(g_sensor_infos.GetDefaultParam, &GetDefaultParam);
    EXPECT_EQ(g_sensor, 0u);
}

TEST(SensorDescriptor, AccessorFillsBothOutParametersAndIgnoresNull) {
    SensorInfo *infos = nullptr;
    int count = 0;
    get_isp_sensor_info(&infos, &count);
    EXPECT_EQ(infos, &g_sensor_infos);
    EXPECT_EQ(count, 1);
    // Reset so that the next call has to write the count itself; otherwise the 1 left by the first
    // call would satisfy the check. The pointer is reset below for the same reason.
    count = 0;
    get_isp_sensor_info(nullptr, &count);
    EXPECT_EQ(count, 1);
    infos = nullptr;
    get_isp_sensor_info(&infos, nullptr);
    EXPECT_EQ(infos, &g_sensor_infos);
    // Nothing can be checked afterwards: the test passes if the call returns without touching
    // either null pointer.
    get_isp_sensor_info(nullptr, nullptr);
}

}  // namespace
}  // namespace ispctl
