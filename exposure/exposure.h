// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Exposure policy: the stored exposure request, the manual gain split, the electronic-shutter
// conversion and the backlight-compensation mappings, as pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "exposure/gain.h"
#include "ispctl/records.h"
#include "platform/isp_sdk.h"

namespace ispctl::exposure {

// ---- Exposure mode ----

// The last applied exposure request as the getter reports it. The first word is inverted
// relative to ExposureAttr.ExposureMode: 1 means automatic exposure.
struct ExposureState {
    std::uint32_t autoExposure;
    std::uint32_t gain;
    std::uint32_t ElectronicShutter;
};
static_assert(sizeof(ExposureState) == 12);
static_assert(offsetof(ExposureState, gain) == 4);
static_assert(offsetof(ExposureState, ElectronicShutter) == 8);

inline constexpr ExposureState kInitialExposureState{1, 0, 0};

constexpr ExposureState state_for_request(const ExposureAttr &attr) {
    return {attr.ExposureMode == 0 ? 1u : 0u, attr.gain, attr.ElectronicShutter};
}

// AE commands the exposure and backlight paths send, each with a 32-bit value.
inline constexpr unsigned kAeCmdAutoIntt = 1;       // 1 = the AE loop drives the integration time
inline constexpr unsigned kAeCmdAutoGain = 2;       // 1 = the AE loop drives the gains
inline constexpr unsigned kAeCmdLumaTarget = 4;     // the AE luma target
inline constexpr unsigned kAeCmdMeteringMode = 14;  // 3 = backlight metering, 0 leaves it
inline constexpr unsigned kAeCmdBacklightLevel = 15;

// ---- Manual gain split ----

struct GainSplit {
    std::uint32_t sensor;  // 64 = 1x
    std::uint32_t isp;     // 64 = 1x
    std::uint32_t total;   // (sensor x isp) >> 6
};

// gain selects a total gain of gain/256 of the product of the two ceilings (in 1/64 units:
// (gain x isp_max x sensor_max) >> 14). The sensor takes as much of it as its ceiling allows, the
// ISP the remaining factor up to its own ceiling; neither goes below 1x. The arithmetic is
// 64-bit, so ceilings whose product passes 2^23 and gains above 255 give the capped split
// instead of a wrapped one; below those bounds it equals the 32-bit form.
constexpr GainSplit split_gain(std::uint32_t gain, std::uint16_t isp_max,
                               std::uint16_t sensor_max) {
    const std::uint64_t gmax = std::uint64_t{isp_max} * sensor_max;
    const std::uint64_t t = std::uint64_t{gain} * gmax;
    std::uint64_t sensor = t >> 14;
    if (sensor > sensor_max) sensor = sensor_max;
    if (sensor < kUnityGain) sensor = kUnityGain;
    std::uint64_t isp = (t / sensor) >> 8;
    if (isp > isp_max) isp = isp_max;
    if (isp < kUnityGain) isp = kUnityGain;
    return {static_cast<std::uint32_t>(sensor), static_cast<std::uint32_t>(isp),
            static_cast<std::uint32_t>((sensor * isp) >> 6)};
}

// ---- Electronic shutter ----

// Exposure time 1/D s of each shutter code.
inline constexpr int kShutterDivisors[] = {25,  30,   75,   100,  120,  150,  250,  300,  425,
                                           600, 1000, 1250, 1750, 2500, 3500, 6000, 10000};
inline constexpr std::uint32_t kShutterCodeCount =
    sizeof(kShutterDivisors) / sizeof(kShutterDivisors[0]);
inline constexpr std::uint32_t kMinInttLines = 4;
// Lines of a frame that integration cannot use.
inline constexpr unsigned kFrameBlankLines = 5;

constexpr bool shutter_code_valid(std::uint32_t code) { return code < kShutterCodeCount; }

// The integration-time ceiling for a frame height: five lines less than the frame. A height
// that leaves less than the minimum integration time (it would wrap below 5) is no usable frame.
constexpr std::optional<std::uint16_t> intt_max_for_frame(std::uint16_t frame_height) {
    if (frame_height < kFrameBlankLines + kMinInttLines) return std::nullopt;
    return static_cast<std::uint16_t>(frame_height - kFrameBlankLines);
}

// Lines of 1/D s at frame_rate frames of intt_max lines each, capped at one frame and never
// below the minimum. code must be valid.
constexpr std::uint32_t shutter_intt(std::uint32_t code, std::uint16_t intt_max, int frame_rate) {
    const std::int64_t lines = std::int64_t{intt_max} * frame_rate / kShutterDivisors[code];
    const std::int64_t capped = lines < intt_max ? lines : intt_max;
    return static_cast<std::uint32_t>(capped > kMinInttLines ? capped : kMinInttLines);
}

// An integration time kept from the SDK, brought into the range a shutter code can give.
constexpr std::uint32_t kept_intt(std::uint32_t current, std::uint16_t intt_max) {
    if (current > intt_max) return intt_max;
    return current < kMinInttLines ? kMinInttLines : current;
}

// The AE information of a manual exposure, built whole.
constexpr AeInfo manual_ae_info(const GainSplit &split, std::uint32_t intt) {
    AeInfo info{};
    info.u32Intt = intt;
    info.u32IspGain = split.isp;
    info.u32Word8 = 6;
    info.u32SensorGain = split.sensor;
    info.u32TotalGain = split.total;
    return info;
}

// ---- Backlight compensation ----

inline constexpr std::uint8_t kBacklightMetering = 3;

// 0 = off, 1..3 = the levels; a level outside 0..2 switches compensation off.
constexpr std::uint32_t blc_ctrl_mode(std::uint8_t control, std::uint8_t level) {
    if (control == 0 || level > 2) return 0;
    return level + 1u;
}

// The value of the backlight-level command for control modes 1..3.
constexpr std::uint32_t blc_level_value(std::uint32_t ctrl_mode) {
    constexpr std::uint32_t values[] = {0, 7, 3, 0};
    return ctrl_mode < 4 ? values[ctrl_mode] : 0;
}

// The control mode reported back from the AE configuration's metering mode and level.
constexpr std::uint32_t blc_reported_mode(std::uint8_t metering_mode, std::uint8_t metering_level) {
    if (metering_mode != kBacklightMetering) return 0;
    if (metering_level <= 3) return 1;
    return metering_level <= 5 ? 2 : 3;
}

// The luma target 15 below a luma reference; never negative.
inline constexpr int kLumaRefStep = 15;
constexpr std::int32_t lowered_luma_target(std::uint8_t luma_ref) {
    return luma_ref < kLumaRefStep ? 0 : luma_ref - kLumaRefStep;
}

}  // namespace ispctl::exposure
