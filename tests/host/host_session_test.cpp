// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A whole host session through the operations table only, against the built libispctl.so loaded
// with dlopen as the camera application loads it: what reaches the simulated SDK at each step.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "ispctl/records.h"
#include "sim/param_file.h"
#include "sim/sim.h"
#include "tests/support/fixture.h"

namespace {

using ::testing::ElementsAre;

class HostSession : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        sim::set_time_scale(20);
        handle_ = dlopen(ISPCTL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        create_ = reinterpret_cast<IspDev *(*)(IspDev *)>(dlsym(handle_, "CreateIspDev"));
        sync_ = reinterpret_cast<int (*)(void)>(dlsym(handle_, "QV_SyncImageParam"));
        ASSERT_NE(create_, nullptr);
        ASSERT_NE(sync_, nullptr);
    }
    void TearDown() override {
        if (handle_ != nullptr) dlclose(handle_);
    }
    void *handle_ = nullptr;
    IspDev *(*create_)(IspDev *) = nullptr;
    int (*sync_)(void) = nullptr;
};

TEST_F(HostSession, DrivesTheCameraThroughTheTable) {
    // The camera's configuration: 1080p at 25 frames, the user's settings as tuned, mirror 1.
    sim::set_picture_size(1920, 1080);
    sim::set_sysinfo_u8(1313, 1);
    for (std::size_t offset : {1300, 1301, 1302, 1303}) sim::set_sysinfo_u8(offset, 128);
    sim::set_sysinfo_u8(1323, 1);  // wide dynamic range off
    sim::set_sysinfo_u8(1367, 1);

    const int threads_before = ispctl::test::thread_count();
    IspDev dev{};
    ASSERT_EQ(create_(&dev), &dev);
    ::testing::internal::CaptureStdout();
    const int init = dev.Init();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(init, 0) << out;
    EXPECT_NE(out.find("QV_ISP_Initshide  successful "), std::string::npos);
    EXPECT_EQ(sim::state().sensor_format, 0x603u);
    ASSERT_EQ(dev.Start(), 0);

    // The sync blocks until the run loop has run, then applies every block as tuned.
    ASSERT_EQ(sync_(), 0);
    const sim::param_file::Tuning tuned = sim::param_file::sample_tuning();
    sim::State s = sim::state();
    EXPECT_EQ(std::memcmp(s.contrast.u08Table, tuned.contrast.u08Table, 12), 0);
    EXPECT_EQ(std::memcmp(s.saturation.u08Table, tuned.saturation.u08Table, 12), 0);
    EXPECT_EQ(std::memcmp(s.apc.u08Table1, tuned.apc.u08Table1, 12), 0);

    // The user raises contrast: SysInfo, get_config, then the set operation.
    sim::set_sysinfo_u8(1301, 255);
    ASSERT_EQ(dev.get_config(), 0);
    ASSERT_EQ(dev.set_Contrast(), 0);
    s = sim::state();
    for (int i = 0; i < 12; ++i) EXPECT_GE(s.contrast.u08Table[i], tuned.contrast.u08Table[i]) << i;
    EXPECT_NE(std::memcmp(s.contrast.u08Table, tuned.contrast.u08Table, 12), 0);

    // Orientation applies from the fourth call on.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(dev.SetVideoInversion(), 0);
    const std::vector<sim::Call> flips = sim::journal("API_ISP_SetMirrorAndflip");
    ASSERT_EQ(flips.size(), 1u);
    EXPECT_THAT(flips[0].args, ElementsAre(1, 0));

    ASSERT_TRUE(ispctl::test::eventually([] { return sim::call_count("API_ISP_Run") > 10; }));
    // After Exit no module thread is left (the run loop, the adaptive worker and the watcher
    // have ended): the SDK shutdown is the last platform call.
    EXPECT_TRUE(ispctl::test::exits_cleanly(dev.Exit, threads_before));
    EXPECT_EQ(sim::journal().back().fn, "API_ISP_Exit");
    EXPECT_FALSE(sim::state().isp_running);
}

// The host unloads the module while it runs, without Exit: the module stops and joins its
// threads as it unloads (and logs that it did), so that none runs on in unmapped code.
TEST_F(HostSession, UnloadWithoutExitStopsTheModulesThreads) {
    sim::set_picture_size(1920, 1080);
    const int threads_before = ispctl::test::thread_count();
    IspDev dev{};
    ASSERT_EQ(create_(&dev), &dev);
    ::testing::internal::CaptureStdout();
    const int init = dev.Init();
    const int start = dev.Start();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(init, 0);
    ASSERT_EQ(start, 0);
    ASSERT_TRUE(ispctl::test::eventually([] { return sim::call_count("API_ISP_Run") > 3; }));
    ASSERT_EQ(ispctl::test::thread_count(), threads_before + 3);

    ASSERT_EQ(dlclose(handle_), 0);
    handle_ = nullptr;
    const std::size_t calls = sim::journal().size();
    EXPECT_TRUE(
        ispctl::test::eventually([&] { return ispctl::test::thread_count() == threads_before; }));
    EXPECT_EQ(sim::count_logs_containing(
                  "module unloaded without QV_ISP_Exit: stopping its threads"),
              1u);
    EXPECT_EQ(sim::journal().size(), calls) << "a platform call after the unload";
}

// The build ID of the module file as the linker wrote it: the GNU build-ID note's bytes in hex.
std::string build_id_of_file(const char *path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // namesz 4, descsz 20 (SHA-1), type 3 (NT_GNU_BUILD_ID), "GNU\0", little-endian on both ABIs.
    static const char kHeader[] = "\x04\0\0\0\x14\0\0\0\x03\0\0\0GNU";
    const std::size_t at = bytes.find(std::string(kHeader, sizeof kHeader));
    if (at == std::string::npos) return "";
    std::string hex;
    for (std::size_t i = 0; i < 20; ++i) {
        static const char kDigits[] = "0123456789abcdef";
        const auto b = static_cast<unsigned char>(bytes[at + sizeof kHeader + i]);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xf];
    }
    return hex;
}

// Each bring-up tells the version built and the build ID of the module file, in one line.
TEST_F(HostSession, BringUpTellsTheVersionAndBuildIdOnce) {
    sim::set_picture_size(1920, 1080);
    const std::string build_id = build_id_of_file(ISPCTL_MODULE_PATH);
    ASSERT_EQ(build_id.size(), 40u);
    IspDev dev{};
    ASSERT_EQ(create_(&dev), &dev);
    for (int bring_up = 0; bring_up < 2; ++bring_up) {
        ::testing::internal::CaptureStdout();
        const int init = dev.Init();
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(init, 0) << out;
        ASSERT_EQ(dev.Exit(), 0);
        const std::regex line("(^|\n)ispctl ([^ \n]+) build-id ([0-9a-f]+)\n");
        const auto found = std::sregex_iterator(out.begin(), out.end(), line);
        ASSERT_EQ(std::distance(found, std::sregex_iterator()), 1) << out;
        EXPECT_EQ((*found)[2], ISPCTL_BUILD_VERSION);
        EXPECT_EQ((*found)[3], build_id);
    }
}

// The calendar past a 32-bit time_t (2038-01-19T03:14:08 UTC on): the module's local time on both
// ABIs, as the simulator's calendar gives it.
TEST_F(HostSession, LocalTimeAfterTheYear2038) {
    auto get_time = reinterpret_cast<int (*)(IspSysTime *)>(dlsym(handle_, "QV_ISP_GetSysTime"));
    ASSERT_NE(get_time, nullptr);
    const char *tz = std::getenv("TZ");
    const std::string saved = tz != nullptr ? tz : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    struct Case {
        std::int64_t utc;
        IspSysTime expected;  // years since 1900, month, day, weekday, hour, minute, second
    };
    const Case cases[] = {
        {INT64_C(2147483647), {138, 1, 19, 2, 3, 14, 7}},  // the last second of a 32-bit time_t
        {INT64_C(2147483648), {138, 1, 19, 2, 3, 14, 8}},  // the first one past it
        {INT64_C(4102444800), {200, 1, 1, 5, 0, 0, 0}},    // 2100-01-01, a Friday
        {INT64_C(4294967296), {206, 2, 7, 0, 6, 28, 16}},  // past an unsigned 32-bit time_t
    };
    for (const Case &c : cases) {
        sim::set_calendar_time(c.utc);
        IspSysTime got{};
        EXPECT_EQ(get_time(&got), 0) << c.utc;
        EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0)
            << c.utc << ": " << int{got.u8Year} << "-" << int{got.u8Month} << "-" << int{got.u8Day}
            << " weekday " << int{got.u8WeekDay} << " " << int{got.u8Hour} << ":"
            << int{got.u8Minute} << ":" << int{got.u8Second};
    }
    if (tz != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace

// The same, 200 times over, with the module loaded afresh each time: no unload leaves a thread.
TEST_F(HostSession, TwoHundredUnloadsWithoutExitLeaveNoThread) {
    sim::set_picture_size(1920, 1080);
    sim::set_time_scale(50);
    const int threads_before = ispctl::test::thread_count();
    for (int trial = 0; trial < 200; ++trial) {
        if (handle_ == nullptr) {
            handle_ = dlopen(ISPCTL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(handle_, nullptr) << dlerror();
            create_ = reinterpret_cast<IspDev *(*)(IspDev *)>(dlsym(handle_, "CreateIspDev"));
        }
        IspDev dev{};
        ASSERT_EQ(create_(&dev), &dev);
        const std::size_t steps = sim::call_count("API_ISP_Run");
        ::testing::internal::CaptureStdout();
        const int init = dev.Init();
        const int start = dev.Start();
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(init, 0) << "trial " << trial;
        ASSERT_EQ(start, 0) << "trial " << trial;
        ASSERT_TRUE(
            ispctl::test::eventually([&] { return sim::call_count("API_ISP_Run") > steps; }));
        ASSERT_EQ(dlclose(handle_), 0);
        handle_ = nullptr;
        ASSERT_TRUE(ispctl::test::eventually([&] {
            return ispctl::test::thread_count() == threads_before;
        })) << "trial "
            << trial << ": " << ispctl::test::thread_count() - threads_before << " threads left";
    }
    EXPECT_EQ(sim::count_logs_containing(
                  "module unloaded without QV_ISP_Exit: stopping its threads"),
              200u);
}
