// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The temporal filter's strength scheduled by total gain: gain levels, the day and night tables,
// and the worker body that applies them.
#pragma once

#include <cstdint>

#include "exposure/gain.h"

namespace ispctl::noise {

// Levels 0..9, the size of the tables.
inline constexpr int kDnrLevelCount = 10;

// The lowest whole gain factor of each level: 1, 2, 4, ... 512.
extern const std::uint32_t sDnrGainLevel[kDnrLevelCount];

// One entry per level; only the second word is used.
struct DnrTableEntry {
    std::uint32_t u32Reserved;  // 240 for levels 0..5, 128 for 6..9
    std::uint32_t u32MtStr;     // the u8MtStr of the temporal filter at this level
};
extern const DnrTableEntry sDnrDayTable[kDnrLevelCount];
extern const DnrTableEntry sDnrNightTable[kDnrLevelCount];

// The temporal filter refuses a u8MtStr above this.
inline constexpr std::uint32_t kDnrMtStrMax = 0x7F;

// Time between two passes of the worker, in microseconds.
inline constexpr unsigned kDynamicDnrPeriodUs = 10 * 1000000;

constexpr bool dnr_level_valid(int level) { return level >= 0 && level < kDnrLevelCount; }

// The total gain (64 = 1x) as a whole factor: divided in double precision, then truncated.
constexpr std::int32_t dnr_gain_factor(std::uint32_t total_gain) {
    return static_cast<std::int32_t>(total_gain / static_cast<double>(exposure::kUnityGain));
}

// The gain level of a whole factor q: floor(log2 q) for q up to 255, 0 for q 0, and 8 for every
// q of 256 and above. The search stops at level 8, so level 9 never comes out of it.
inline int dnr_gain_level(std::int32_t factor) {
    const auto q = static_cast<std::uint32_t>(factor);
    const std::uint32_t *t = sDnrGainLevel;
    for (int i = 0; i < kDnrLevelCount - 2; ++i) {
        if (t[i] <= q && q < t[i + 1]) return i;
        if (q <= t[0]) return i;
    }
    return kDnrLevelCount - 2;
}

// The u8MtStr for a valid level: the night table when day_night is 1, the day table otherwise.
inline std::uint32_t dnr_mt_strength(int level, int day_night) {
    const DnrTableEntry *table = day_night == 1 ? sDnrNightTable : sDnrDayTable;
    return table[level].u32MtStr;
}

// The worker's wait between two passes, in an object file of its own (dynamic_dnr_pace.cpp): it
// waits the period and returns true, so that the worker, once started, runs until the process
// ends. A test suite links its own pace instead, to end the worker.
bool dynamic_dnr_next_pass();

// Worker body: every 10 s reads the total gain, turns it into a level and applies the level with
// the host's day/night status. arg is not read. Nothing in the module starts it.
void *isp_SetDynamicDNRProc(void *arg);

}  // namespace ispctl::noise
