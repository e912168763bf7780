// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Choice of the sensor capture format and frame rate from the configured picture size.
#pragma once

#include <cstdint>

namespace ispctl::host {

struct CaptureFormat {
    bool assigned;   // false: the size falls in the band that assigns nothing
    int format;      // code for API_ISP_SetSensorFmt
    int frame_rate;  // frames per second
};

inline constexpr int kFormat25Fps = 0x603;
inline constexpr int kFormat30Fps = 0x604;
inline constexpr int kFormat20Fps = 0x702;

// pixels is width x height of the configured video size; imagesource 1 selects the 25-frame
// variant. The bands are tested in this order, with exactly these bounds.
constexpr CaptureFormat choose_capture_format(std::uint32_t pixels, std::uint8_t imagesource) {
    const CaptureFormat standard = imagesource == 1 ? CaptureFormat{true, kFormat25Fps, 25}
                                                    : CaptureFormat{true, kFormat30Fps, 30};
    if (pixels > 4915199u && pixels <= 8294399u) return {true, kFormat20Fps, 20};
    if (pixels <= 3686400u) return standard;
    if (pixels > 8294399u) return standard;
    return {false, 0, 0};  // 3686401 .. 4915199
}

}  // namespace ispctl::host
