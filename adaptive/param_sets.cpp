// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The adaptive parameter-set worker: once a second, reads the gains, the change-resolution flag,
// the temperature register and the day/night status, and loads the stored set they call for.
#include "adaptive/param_sets.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "adaptive/shell.h"
#include "common/log.h"
#include "common/stop_wait.h"
#include "common/worker.h"
#include "exposure/gain_readouts.h"
#include "ispctl/ispctl.h"
#include "pipeline/run_loop.h"
#include "sensor/registers.h"

namespace ispctl::adaptive {

namespace {

constexpr char kHexLog[] = ISPCTL_HEX_LOG;
constexpr char kStandardHexLog[] = "/tmp/hex_version_log";
constexpr std::size_t kCommandBufferSize =
    128 + (shell_word_length(kHexLog) > shell_word_length(kStandardHexLog)
               ? shell_word_length(kHexLog) - shell_word_length(kStandardHexLog)
               : 0);

constexpr char kWorkerName[] = "isp_DynamicLoadHEXProc";

// What the worker holds across cycles. A gain readout that fails leaves its last value in place.
struct Readings {
    double sensor_gain = 0.0, sensor_db = 0.0;
    double isp_gain = 0.0, isp_db = 0.0;
    int resolution_flag = 0;
    IspTMPInfo tmp{};
    int status = 0;
    int type = 0;
    bool read_failing = false;  // the last cycle's temperature read failed
};

// The worker's stop flag; once it is raised the worker starts no new host call, shell command or
// output, and leaves its cycle.
using Stop = std::atomic<int>;
bool stopping(const Stop &stop) { return stop.load() != 0; }

// Calls the load's loader and reports it; on success appends the log entry through the shell.
// Returns the temperature state the outcome leaves.
Family carry_out(const Load &load, const Readings &r, const Stop &stop) {
    if (stopping(stop)) return load.state_after(false);
    const int rc = load.loader();
    if (stopping(stop)) return load.state_after(rc == 0);
    if (rc != 0) {
        ISPCTL_PRINT_AS(kWorkerName, __LINE__, "%s\n", load.failure);
        return load.state_after(false);
    }
    ISPCTL_PRINT_AS(kWorkerName, __LINE__, "%s\n", load.success);
    char command[kCommandBufferSize];
    if (format_log_command(command, sizeof command, sensor::temperature_of(r.tmp), r.sensor_gain,
                           load.tag)) {
        ISPCTL_PRINT_AS(kWorkerName, __LINE__, "[XXXXXXX] cmd = %s \n", command);
        if (!stopping(stop)) Command_System(command);
    } else {
        LogTrace("%s %d hex log entry does not fit, not written\n", kWorkerName, __LINE__);
    }
    return load.state_after(true);
}

// One cycle: the readings, the temperature step, then the resolution or the light step.
// Returns the temperature state for the next cycle.
Family run_cycle(Family s, Readings &r, const Stop &stop) {
    exposure::read_sensor_gain(r.sensor_gain, r.sensor_db);
    if (stopping(stop)) return s;
    exposure::read_isp_gain(r.isp_gain, r.isp_db);
    if (stopping(stop)) return s;
    QV_GET_ChangeResolutionFlag(&r.resolution_flag);
    if (stopping(stop)) return s;
    sensor::read_register_block(r.tmp);
    if (stopping(stop)) return s;
    if (!cycle_decides(sensor::temperature_of(r.tmp))) {
        // Logged once per run of failed reads.
        if (!r.read_failing)
            LogTrace(
                "%s %d sensor temperature read failed (%d): no parameter-set switch until it "
                "reads again\n",
                kWorkerName, __LINE__, static_cast<int>(sensor::temperature_of(r.tmp)));
        r.read_failing = true;
        return s;
    }
    r.read_failing = false;
    r.status = QV_LOCAL_GetDayNightStatus();

    Family state = s;
    if (const Load load = temperature_step(s, sensor::temperature_of(r.tmp), r.status))
        state = carry_out(load, r, stop);
    if (stopping(stop)) return state;

    if (runs_resolution_step(r.resolution_flag)) {
        const ResolutionStep step = resolution_step(s, r.status);
        ISPCTL_PRINT_AS(kWorkerName, __LINE__, "%s\n", step.line);
        if (step.load) state = carry_out(step.load, r, stop);
        if (stopping(stop)) return state;
        QV_SET_ChangeResolutionFlag(0);
    } else {
        // Read after the temperature step: a load there changes the kind of set in force.
        r.status = QV_LOCAL_GetDayNightStatus();
        if (stopping(stop)) return state;
        r.type = QV_GET_LoadISPHexFileType();
        if (const Load load = light_step(s, r.status, r.type, r.sensor_gain, r.isp_gain))
            state = carry_out(load, r, stop);
    }
    return state;
}

}  // namespace

bool format_log_command(char *buffer, std::size_t size, std::uint32_t temperature,
                        double sensor_gain, const char *tag, const char *log_path) {
    if (buffer == nullptr || size == 0 || log_path == nullptr) return false;
    const int length =
        std::snprintf(buffer, size,
                      "echo \" IspTMPInfo.u32BLC_4C = 0x%x SensorXGain = %lf %s\n\" >> ",
                      static_cast<unsigned>(temperature), sensor_gain, tag != nullptr ? tag : "");
    if (length <= 0) return false;
    std::size_t used = static_cast<std::size_t>(length);
    // The path as one shell word, then the closing blank; used < size leaves room for the NUL.
    if (used >= size || !put_shell_word(buffer, size, used, log_path) || used + 1 >= size)
        return false;
    buffer[used++] = ' ';
    buffer[used] = '\0';
    return true;
}

bool format_log_command(char *buffer, std::size_t size, std::uint32_t temperature,
                        double sensor_gain, const char *tag) {
    return format_log_command(buffer, size, temperature, sensor_gain, tag, kHexLog);
}

const char *hex_log_path() { return kHexLog; }

std::size_t command_buffer_size() { return kCommandBufferSize; }

void *isp_DynamicLoadHEXProc(void *stop_flag) {
    const auto &stop = *static_cast<const std::atomic<int> *>(stop_flag);
    Readings readings;
    Family state = kNormalTemperature;  // the bring-up set is the normal-temperature one
    if (GetSysInfo() == nullptr) {
        ISPCTL_TRACE("%s %d NULL == pSysInfo\n");
        return nullptr;
    }
    while (stop.load() == 0) {
        if (gIspFrameOk.load() != 0) state = run_cycle(state, readings, stop);
        if (!wait_unless_stopped(kCyclePeriodUs, stop)) break;
    }
    return nullptr;
}

}  // namespace ispctl::adaptive
