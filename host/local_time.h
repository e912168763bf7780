// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The compact seven-byte local time and its derivation from broken-down local time.
#pragma once

#include <time.h>

#include <cstdint>

#include "ispctl/records.h"

namespace ispctl::host {

// Attempts QV_ISP_GetSysTime makes before it gives up.
inline constexpr int kSysTimeAttempts = 5;

// Each field is reduced to its byte range; a leap second 60 becomes 0, and the year, counted
// from 1900, keeps only its low 8 bits.
inline IspSysTime compact_local_time(const tm &t) {
    IspSysTime out;
    out.u8Year = static_cast<std::uint8_t>(t.tm_year);
    out.u8Month = static_cast<std::uint8_t>((t.tm_mon + 1) % 13);
    out.u8Day = static_cast<std::uint8_t>(t.tm_mday % 32);
    out.u8WeekDay = static_cast<std::uint8_t>(t.tm_wday % 7);
    out.u8Hour = static_cast<std::uint8_t>(t.tm_hour % 24);
    out.u8Minute = static_cast<std::uint8_t>(t.tm_min % 60);
    out.u8Second = static_cast<std::uint8_t>(t.tm_sec % 60);
    return out;
}

}  // namespace ispctl::host
