// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Fuzz target: the input sets the host's SysInfo bytes, SDK records, the scene, sensor registers,
// the ISP parameter file, injected faults and scripted results; then the module is brought up, every
// operation of the shared table is called with input arguments, and the module is shut down.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "adaptive/param_sets.h"
#include "base/call_facts.h"
#include "ispctl/ispctl.h"
#include "operations/operation_table.h"
#include "platform/sysinfo.h"
#include "sim/sensor.h"
#include "sim/sim.h"

namespace {

class FuzzArgs final : public ispctl::operations::ArgSource {
public:
    explicit FuzzArgs(FuzzedDataProvider &input) : input_(input) {}
    std::uint32_t next() override { return input_.ConsumeIntegral<std::uint32_t>(); }

private:
    FuzzedDataProvider &input_;
};

// An SDK record of the simulator's state that the input may overwrite. Append the records of
// each SDK family as they join the simulator's state.
struct Record {
    void *(*address)(sim::State &);
    std::size_t size;
};
template <class R, R sim::State::*member>
constexpr Record record() {
    return {[](sim::State &s) -> void * { return &(s.*member); }, sizeof(R)};
}
constexpr Record kRecords[] = {
    record<AeCfg, &sim::State::ae_cfg>(),
    record<AeInfo, &sim::State::ae_info>(),
    record<IspViAttr, &sim::State::vi_attr>(),
    record<ViState, &sim::State::vi_state>(),
    record<VpssViAttr, &sim::State::vpss_vi_attr>(),
    record<AwbCfg, &sim::State::awb_cfg>(),
    record<ContrastCfg, &sim::State::contrast>(),
    record<SaturationCfg, &sim::State::saturation>(),
    record<ApcCfg, &sim::State::apc>(),
    record<LtmCfg, &sim::State::ltm>(),
    record<Nr2dCfg, &sim::State::nr2d>(),
    record<Nr3dCfg, &sim::State::nr3d>(),
    // What the engines report and the host's words the module reads.
    record<std::uint32_t[3], &sim::State::awb_gains>(),
    record<std::uint32_t, &sim::State::sensor_awb_presets>(),
    record<int, &sim::State::ircut_value>(),
    record<int, &sim::State::day_or_night>(),
    record<int, &sim::State::day_night_status>(),
    record<int, &sim::State::change_resolution_flag>(),
    record<int, &sim::State::hex_file_type>(),
};

// The SysInfo bytes the module reads, preferred over arbitrary offsets: the capture size and the
// image source.
constexpr std::size_t kSysInfoOffsets[] = {ISPCTL_SYSINFO_VIDEO_WIDTH,
                                           ISPCTL_SYSINFO_VIDEO_WIDTH + 1,
                                           ISPCTL_SYSINFO_VIDEO_HEIGHT,
                                           ISPCTL_SYSINFO_VIDEO_HEIGHT + 1,
                                           ISPCTL_SYSINFO_IMAGE_SOURCE};

// Platform calls that may be made to fail: every import the module calls that returns a status or
// an address (the log services aside), from the table of calls.
const std::vector<const char *> g_fallible = [] {
    std::vector<const char *> names;
    for (const ispctl::base::CallFacts &f : ispctl::base::call_table()) {
        const bool logs =
            f.arg_count > 0 && f.args[f.arg_count - 1].kind == ispctl::base::ArgKind::Fmt;
        if (f.side == ispctl::base::Side::Platform && f.has(ispctl::base::kWrapped) &&
            (f.result == ispctl::base::ResultKind::Int ||
             f.result == ispctl::base::ResultKind::Ptr) &&
            !logs)
            names.push_back(f.name);
    }
    return names;
}();
constexpr const char *kScripted[] = {"API_ISP_Run", "API_ISP_DetectPicSize", "API_ISP_GetVIState"};

// The parameter file lives in a memory file that the module's opening is redirected to.
int g_param_fd = -1;
std::string g_param_path;
const std::vector<std::uint8_t> g_sample = sim::sample_param_file();

void write_param_file(const std::vector<std::uint8_t> &bytes) {
    ftruncate(g_param_fd, 0);
    if (!bytes.empty()) (void)pwrite(g_param_fd, bytes.data(), bytes.size(), 0);
    sim::set_param_file(g_param_path);
}

// The host's configuration record and the SDK's records, bytes of them changed.
void set_up_records(FuzzedDataProvider &input) {
    sim::set_sysinfo_present(input.ConsumeIntegralInRange(0, 15) != 0);
    for (int n = input.ConsumeIntegralInRange(0, 12); n > 0; --n) {
        const std::size_t offset =
            input.ConsumeBool()
                ? input.PickValueInArray(kSysInfoOffsets)
                : input.ConsumeIntegralInRange<std::size_t>(0, sim::kSysInfoSize - 1);
        sim::set_sysinfo_u8(offset, input.ConsumeIntegral<std::uint8_t>());
    }
    for (int n = input.ConsumeIntegralInRange(0, 6); n > 0; --n) {
        const Record &r = input.PickValueInArray(kRecords);
        const std::size_t offset = input.ConsumeIntegralInRange<std::size_t>(0, r.size - 1);
        const std::vector<std::uint8_t> bytes =
            input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(1, 16));
        sim::with_state([&](sim::State &s) {
            auto *target = static_cast<std::uint8_t *>(r.address(s));
            for (std::size_t i = 0; i < bytes.size() && offset + i < r.size; ++i)
                target[offset + i] = bytes[i];
        });
    }
}

// The scene the sensor sees, within what a camera meets (and a little beyond), and the size of
// the ISP parameter memory.
void set_up_scene(FuzzedDataProvider &input) {
    if (input.ConsumeBool()) {
        const double brightness = input.ConsumeFloatingPointInRange(0.0, 4.0);
        const unsigned kelvin = input.ConsumeIntegralInRange(0u, 20000u);
        const int temperature = input.ConsumeIntegralInRange(-40, 300);
        const bool ae = input.ConsumeBool();
        sim::with_state([&](sim::State &s) {
            s.scene_brightness = brightness;
            s.scene_kelvin = kelvin;
            s.sensor_temperature = temperature;
            s.ae_enabled = ae;
        });
    }
    if (input.ConsumeBool()) {
        const unsigned size = input.ConsumeIntegralInRange<unsigned>(0, sim::kParamMemSize);
        sim::with_state([&](sim::State &s) { s.param_size = size; });
    }
}

// Sensor registers, failing platform calls and scripted results.
void set_up_faults(FuzzedDataProvider &input) {
    for (int n = input.ConsumeIntegralInRange(0, 4); n > 0; --n) {
        const unsigned short reg = input.ConsumeIntegral<unsigned short>();
        sim::set_sensor_register(reg, input.ConsumeIntegral<int>());
    }
    for (int n = input.ConsumeIntegralInRange(0, 3); n > 0; --n) {
        const char *fn =
            g_fallible[input.ConsumeIntegralInRange<std::size_t>(0, g_fallible.size() - 1)];
        const int code = input.ConsumeIntegral<int>();
        const int from = input.ConsumeIntegralInRange(1, 8);
        sim::fail(fn, code != 0 ? code : -1, from, input.ConsumeIntegralInRange(-1, 8));
    }
    for (const char *fn : kScripted) {
        std::vector<int> values;
        for (int n = input.ConsumeIntegralInRange(0, 12); n > 0; --n)
            values.push_back(input.ConsumeIntegralInRange(-2, 3));
        if (!values.empty()) sim::script(fn, values);
    }
}

// The parameter file the module reads at bring-up.
void set_up_param_file(FuzzedDataProvider &input) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        break;  // the sample file where the module was built to find it
    case 1: {   // the sample file with a few bytes changed
        std::vector<std::uint8_t> file = g_sample;
        for (int n = input.ConsumeIntegralInRange(1, 8); n > 0; --n)
            file[input.ConsumeIntegralInRange<std::size_t>(0, file.size() - 1)] =
                input.ConsumeIntegral<std::uint8_t>();
        write_param_file(file);
        break;
    }
    case 2:  // any bytes
        write_param_file(input.ConsumeBytes<std::uint8_t>(
            input.ConsumeIntegralInRange<std::size_t>(0, sim::kParamMemSize + 64)));
        break;
    default:
        sim::set_param_file("/nonexistent/ispctl-fuzz.hex");
        break;
    }
}

void set_up_platform(FuzzedDataProvider &input) {
    set_up_records(input);
    set_up_scene(input);
    set_up_faults(input);
    set_up_param_file(input);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The module reports bring-up on standard output; libFuzzer reports on standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    g_param_fd = memfd_create("ispctl-fuzz-params", MFD_CLOEXEC);
    if (g_param_fd < 0) return 1;
    g_param_path = "/proc/self/fd/" + std::to_string(g_param_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    sim::reset();
    sim::set_picture_size(1920, 1080);
    sim::set_time_scale(200);  // a step every 100 us, an adaptive cycle every 5 ms
    sim::redirect_shell_path(ispctl::adaptive::hex_log_path(), "/dev/null");
    set_up_platform(input);

    const bool up = QV_ISP_Init() == 0;
    // The settings watcher samples 50 ms after its start: only long inputs see it at work.
    if (up && input.ConsumeBool()) QV_ISP_Start();
    FuzzArgs args(input);
    const std::span<const ispctl::operations::Operation> ops = ispctl::operations::operations();
    for (int n = 0; n < 64 && input.remaining_bytes() > 0; ++n) {
        const ispctl::operations::Operation &op =
            ops[input.ConsumeIntegralInRange<std::size_t>(0, ops.size() - 1)];
        // Before a successful bring-up a setter would wait for the run loop for ever.
        if (op.waits_for_run_loop && !up) continue;
        op.call(args);
    }
    QV_ISP_Exit();
    return 0;
}
