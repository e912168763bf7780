// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A whole host session through the operations table only, against the built libispctl.so loaded
// with dlopen as the camera application loads it: what reaches the simulated SDK at each step.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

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
    for (int i = 0; i < 12; ++i)
        EXPECT_GE(s.contrast.u08Table[i], tuned.contrast.u08Table[i]) << i;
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
    EXPECT_TRUE(ispctl::test::eventually(
        [&] { return ispctl::test::thread_count() == threads_before; }));
    EXPECT_EQ(sim::count_logs_containing("module unloaded without QV_ISP_Exit: stopping its threads"),
              1u);
    EXPECT_EQ(sim::journal().size(), calls) << "a platform call after the unload";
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
        ASSERT_TRUE(ispctl::test::eventually([&] { return sim::call_count("API_ISP_Run") > steps; }));
        ASSERT_EQ(dlclose(handle_), 0);
        handle_ = nullptr;
        ASSERT_TRUE(ispctl::test::eventually(
            [&] { return ispctl::test::thread_count() == threads_before; }))
            << "trial " << trial << ": " << ispctl::test::thread_count() - threads_before
            << " threads left";
    }
    EXPECT_EQ(sim::count_logs_containing("module unloaded without QV_ISP_Exit: stopping its threads"),
              200u);
}
