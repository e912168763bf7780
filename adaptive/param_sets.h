// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Adaptive parameter-set switching: which of the host's eight stored ISP parameter sets to load as
// the sensor heats up, the light falls, day turns to night or the capture resolution changes.
// The decisions are pure functions of the worker's state at the start of a cycle and that cycle's
// readings; isp_DynamicLoadHEXProc is the thread that takes the readings and carries them out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_services.h"
#include "sensor/registers.h"

namespace ispctl::adaptive {

// Temperature state: which family of sets is in force, carried from cycle to cycle. Its values
// index the decision table's rows.
enum class Family : std::uint8_t { NormalTemperature = 0, HighTemperature = 1 };
inline constexpr Family kNormalTemperature = Family::NormalTemperature;
inline constexpr Family kHighTemperature = Family::HighTemperature;

// Day/night status as the host reports it; any other value is neither.
inline constexpr int kDay = 0;
inline constexpr int kNight = 1;

// Kind of set in force as the host records it.
inline constexpr int kTypeNormal = 0;
inline constexpr int kTypeLowLight = 1;
inline constexpr int kTypeHighTemperature = 2;
inline constexpr int kTypeHighTemperatureLowLight = 3;

// Register 0x4C above this counts as hot, at or below it as normal; compared unsigned.
inline constexpr std::uint32_t kTemperatureThreshold = 75;
// A light level (sensor gain factor x ISP gain factor) above this is low light.
inline constexpr double kLowLightLevel = 8.0;
// The change-resolution flag value that asks for a reload.
inline constexpr int kResolutionChanged = 1;

inline constexpr unsigned kCyclePeriodUs = 1000000;

using Loader = int (*)(void);

// One load: the host's loader, the messages for its two outcomes, the tag of the log entry and
// the temperature state after each outcome. A null loader means nothing is loaded.
struct Load {
    Loader loader = nullptr;
    const char *success = nullptr;
    const char *failure = nullptr;
    const char *tag = nullptr;
    Family state_on_success = kNormalTemperature;
    Family state_on_failure = kNormalTemperature;

    explicit operator bool() const { return loader != nullptr; }
    Family state_after(bool ok) const { return ok ? state_on_success : state_on_failure; }
};

// The rows of the decision table.
namespace rows {
// The family after a load's success and after its failure.
inline constexpr Family kN = Family::NormalTemperature;
inline constexpr Family kH = Family::HighTemperature;
inline constexpr char kDayHighOk[] = "[XXXXXXX]Set day high TMP hex successful ";
inline constexpr char kDayHighFail[] = "[XXXXXXX]Set day high TMP hex failed ";
inline constexpr char kNightHighOk[] = "[XXXXXXX]Set night high TMP hex successful ";
inline constexpr char kNightHighFail[] = "[XXXXXXX]Set night high TMP hex failed ";
inline constexpr char kDayNormalOk[] = "[XXXXXXX]Set day normal TMP hex successful ";
inline constexpr char kDayNormalFail[] = "[XXXXXXX]Set day normal TMP hex failed ";
inline constexpr char kNightNormalOk[] = "[XXXXXXX]Set night normal TMP hex successful ";
inline constexpr char kNightNormalFail[] = "[XXXXXXX]Set night normal TMP hex failed ";

inline constexpr char kNoTag[] = "";
inline constexpr char kResolutionTag[] = "ChangeResolution ";
inline constexpr char kLowTag[] = "low ";
inline constexpr char kNormalTag[] = "normal ";

// Temperature step: [s][night].
inline constexpr Load kTemperature[2][2] = {
    {{QV_ISP_LoadDayHighTMPCfg, kDayHighOk, kDayHighFail, kNoTag, kH, kN},
     {QV_ISP_LoadNightHighTMPCfg, kNightHighOk, kNightHighFail, kNoTag, kH, kN}},
    {{QV_ISP_LoadDayCfg, kDayNormalOk, kDayNormalFail, kNoTag, kN, kH},
     {QV_ISP_LoadNightCfg, kNightNormalOk, kNightNormalFail, kNoTag, kN, kH}},
};

// Resolution step: [s][night]; the state stays s either way.
inline constexpr Load kResolution[2][2] = {
    {{QV_ISP_LoadDayCfg, kDayNormalOk, kDayNormalFail, kResolutionTag, kN, kN},
     {QV_ISP_LoadNightCfg, kNightNormalOk, kNightNormalFail, kResolutionTag, kN, kN}},
    {{QV_ISP_LoadDayHighTMPCfg, kDayHighOk, kDayHighFail, kResolutionTag, kH, kH},
     {QV_ISP_LoadNightHighTMPCfg, kNightHighOk, kNightHighFail, kResolutionTag, kH, kH}},
};
inline constexpr char kResolutionLine[2][29] = {"ChangeResolution Normal TMP ",
                                                "ChangeResolution HIGH TMP "};

// Light step: [s][night][low light]; the state stays s either way.
inline constexpr Load kLight[2][2][2] = {
    {{{QV_ISP_LoadDayCfg, kDayNormalOk, kDayNormalFail, kNormalTag, kN, kN},
      {QV_Isp_LoadLowDayCfg, "[XXXXXXX]Set day low hex successful ",
       "[XXXXXXX]Set day low  hex failed ", kLowTag, kN, kN}},
     {{QV_ISP_LoadNightCfg, "[XXXXXXX]Set Night normal TMP hex successful ",
       "[XXXXXXX]Set Night normal TMP hex failed ", kNormalTag, kN, kN},
      {QV_Isp_LoadLowNightCfg, "[XXXXXXX]Set Night low hex successful ",
       "[XXXXXXX]Set Night low  hex failed ", kLowTag, kN, kN}}},
    {{{QV_ISP_LoadDayHighTMPCfg, "[XXXXXXX]Set day HIGH TMP hex successful ",
       "[XXXXXXX]Set day HIGH TMP hex failed ", kNormalTag, kH, kH},
      {QV_Isp_LoadLowDayHighTMPCfg, "[XXXXXXX]Set day low HIGH hex successful ",
       "[XXXXXXX]Set day low HIGH hex failed ", kLowTag, kH, kH}},
     {{QV_ISP_LoadNightHighTMPCfg, "[XXXXXXX]Set Night HIGH TMP hex successful ",
       "[XXXXXXX]Set Night HIGH TMP hex failed ", kNormalTag, kH, kH},
      {QV_Isp_LoadLowNightHighTMPCfg, "[XXXXXXX]Set Night low HIGH hex successful ",
       "[XXXXXXX]Set Night low HIGH hex failed ", kLowTag, kH, kH}}},
};
}  // namespace rows

inline bool is_day_or_night(int status) { return status == kDay || status == kNight; }
inline int family_of(Family s) { return static_cast<int>(s); }

// A cycle decides only on a temperature reading: one whose read of register 0x4C failed loads no
// set, keeps the state and leaves the change-resolution flag for the next cycle.
inline bool cycle_decides(std::uint32_t temperature) { return !sensor::read_failed(temperature); }

// The temperature step, from state s at the start of the cycle: a switch to the high-temperature
// family when register 0x4C rises above the threshold in state 0, back to the normal family when
// it is at or below it in state 1.
inline Load temperature_step(Family s, std::uint32_t temperature, int status) {
    if (!is_day_or_night(status)) return {};
    const bool hot = temperature > kTemperatureThreshold;
    if (s == kNormalTemperature ? !hot : hot) return {};
    return rows::kTemperature[family_of(s)][status];
}

// The resolution step, run instead of the light step when the flag is exactly 1: the line printed
// first, then the reload of the normal-light set of s's family (nothing for a status that is
// neither day nor night). The flag is cleared afterwards in every case.
struct ResolutionStep {
    const char *line;
    Load load;
};
inline bool runs_resolution_step(int flag) { return flag == kResolutionChanged; }
inline ResolutionStep resolution_step(Family s, int status) {
    ResolutionStep step{rows::kResolutionLine[family_of(s)], {}};
    if (is_day_or_night(status)) step.load = rows::kResolution[family_of(s)][status];
    return step;
}

// The light step, from the status and type read again after the temperature step and the two
// gain factors: in each family, low light with the normal-light set in force loads the low-light
// set, and normal light with the low-light set in force loads the normal-light set back.
inline double light_level(double sensor_gain, double isp_gain) { return sensor_gain * isp_gain; }
inline Load light_step(Family s, int status, int type, double sensor_gain, double isp_gain) {
    if (!is_day_or_night(status)) return {};
    const bool low = light_level(sensor_gain, isp_gain) > kLowLightLevel;
    const int family = family_of(s);
    const int normal_type = family == 0 ? kTypeNormal : kTypeHighTemperature;
    const int low_type = family == 0 ? kTypeLowLight : kTypeHighTemperatureLowLight;
    if (type != (low ? normal_type : low_type)) return {};
    return rows::kLight[family][status][low ? 1 : 0];
}

// The shell command that appends one entry line and one empty line to the log file log_path
// (the parameter-set log when not given). Built from the temperature register, the sensor gain
// factor and a fixed tag; false (and nothing to run) when it does not fit in size bytes.
bool format_log_command(char *buffer, std::size_t size, std::uint32_t temperature,
                        double sensor_gain, const char *tag, const char *log_path);
bool format_log_command(char *buffer, std::size_t size, std::uint32_t temperature,
                        double sensor_gain, const char *tag);

// The parameter-set log file the module was built to append to.
const char *hex_log_path();

// Room for the longest command: 128 bytes with the standard log path "/tmp/hex_version_log",
// more by exactly as much as a longer configured path needs as a shell word.
std::size_t command_buffer_size();

// The worker thread. Its argument is the address of its stop flag, a std::atomic<int>; it ends
// when the flag is raised, or at once when the host has no system information.
void *isp_DynamicLoadHEXProc(void *stop_flag);

}  // namespace ispctl::adaptive
