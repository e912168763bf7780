// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The recording build of libispctl.so loaded as the camera application loads it, and a camera
// session driven through it against the simulator: the driver the recorder's tests share.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ispctl/records.h"
#include "sim/sim.h"
#include "support/files.h"
#include "tests/support/fixture.h"

namespace ispctl::test {

// Calls made while recording is on: the host's and, from the journal, the platform's.
inline std::size_t calls_made(std::size_t host_calls) { return host_calls + sim::journal().size(); }
// The wake-ups a session's Exit makes: one for each module thread it stops (the run loop, the
// adaptive worker and, after Start, the settings watcher).
inline constexpr std::size_t kExitWakes = 3;

// The recording module, loaded with the recording variables set (or not) beforehand.
class RecordingModule {
public:
    explicit RecordingModule(const std::map<std::string, std::string> &env) {
        for (const char *name : {"ISPCTL_RECORD", "ISPCTL_RECORD_RING_KB", "ISPCTL_RECORD_MAX_KB",
                                 "ISPCTL_RECORD_KEEP"})
            unsetenv(name);
        for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        handle_ = dlopen(ISPCTL_RECORDING_MODULE, RTLD_NOW | RTLD_LOCAL);
    }
    ~RecordingModule() { unload(); }
    RecordingModule(const RecordingModule &) = delete;
    RecordingModule &operator=(const RecordingModule &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    template <class Fn>
    Fn *fn(const char *name) const {
        return reinterpret_cast<Fn *>(dlsym(handle_, name));
    }
    void *symbol(const char *name) const { return dlsym(handle_, name); }
    // Unloading stops the recording and writes what is left.
    void unload() {
        if (handle_ != nullptr) dlclose(handle_);
        handle_ = nullptr;
    }

private:
    void *handle_ = nullptr;
};

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        sim::set_time_scale(20);
        sim::set_picture_size(1920, 1080);
        sim::set_sysinfo_u8(1313, 1);
        for (std::size_t offset : {1300, 1301, 1302, 1303}) sim::set_sysinfo_u8(offset, 128);
        sim::set_sysinfo_u8(1323, 1);
        sim::set_sysinfo_u8(1367, 1);
    }

    // A camera session through the table and by name; returns the host calls it made, in order.
    std::vector<std::string> session(const RecordingModule &module) {
        auto *create = module.fn<IspDev *(IspDev *)>("CreateIspDev");
        auto *sync = module.fn<int()>("QV_SyncImageParam");
        auto *read_register = module.fn<int(unsigned short)>("QV_Read_Sensor_Register_Func");
        auto *sensor_gain = module.fn<int(double *, double *)>("QV_ISP_GetCurSensorGain");
        auto *set_wb = module.fn<int(const WBAttr *)>("QV_ISP_SetWBAttr");
        EXPECT_TRUE(create && sync && read_register && sensor_gain && set_wb);
        if (!(create && sync && read_register && sensor_gain && set_wb)) return {};
        IspDev dev{};
        EXPECT_EQ(create(&dev), &dev);
        std::vector<std::string> calls{"CreateIspDev"};
        ispctl::test::capture_stdout([&] { EXPECT_EQ(dev.Init(), 0); });
        EXPECT_EQ(dev.Start(), 0);
        EXPECT_EQ(sync(), 0);
        sim::set_sysinfo_u8(1301, 255);
        EXPECT_EQ(dev.get_config(), 0);
        EXPECT_EQ(dev.set_Contrast(), 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(dev.SetVideoInversion(), 0);
        sim::set_sensor_register(0x4C, 77);
        EXPECT_EQ(read_register(0x4C), 77);
        double x = 0, db = 0;
        EXPECT_EQ(sensor_gain(&x, &db), 0);
        const WBAttr preset{3, 0, 0, 0, 0};
        EXPECT_EQ(set_wb(&preset), 0);
        EXPECT_TRUE(ispctl::test::eventually([] { return sim::call_count("API_ISP_Run") > 10; }));
        EXPECT_EQ(dev.Exit(), 0);
        calls.insert(calls.end(), {"QV_ISP_Init", "QV_ISP_Start", "QV_SyncImageParam", "get_config",
                                   "set_Contrast", "QV_SetVideoInversion", "QV_SetVideoInversion",
                                   "QV_SetVideoInversion", "QV_SetVideoInversion",
                                   "QV_Read_Sensor_Register_Func", "QV_ISP_GetCurSensorGain",
                                   "QV_ISP_SetWBAttr", "QV_ISP_Exit"});
        return calls;
    }
};

}  // namespace ispctl::test
