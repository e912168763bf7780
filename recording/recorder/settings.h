// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The recording build's size settings (ISPCTL_RECORD_RING_KB, ISPCTL_RECORD_MAX_KB,
// ISPCTL_RECORD_KEEP): how a variable's text becomes a size, kept apart from the runtime so that it is tested alone.
#pragma once

#include <stdint.h>

namespace ispctl::recording {

// Bounds of each setting, in KiB. The ring is also rounded up to a power of two. The file's
// maximum is the largest file a 32-bit camera writes without large-file support.
inline constexpr uint64_t kDefaultRingKib = 1024;
inline constexpr uint64_t kMinRingKib = 64;
inline constexpr uint64_t kMaxRingKib = 262144;  // 256 MiB
inline constexpr uint64_t kDefaultMaxFileKib = 65536;
inline constexpr uint64_t kMinMaxFileKib = 4;
inline constexpr uint64_t kMaxMaxFileKib = 2097151;  // 2 GiB less 1 KiB
// Flight mode's bound on the medium (ISPCTL_RECORD_KEEP), in MiB: the default stands in for a
// text that is refused.
inline constexpr uint64_t kDefaultKeepMib = 64;
inline constexpr uint64_t kMinKeepMib = 1;
inline constexpr uint64_t kMaxKeepMib = 65536;  // 64 GiB

// A flight recording's segment size for a bound: a sixteenth of it, in whole 64 KiB blocks,
// 64 KiB at least and 256 MiB at most (a 32-bit camera's files stay far below 2 GiB).
constexpr uint64_t segment_bytes(uint64_t keep_bytes) {
    constexpr uint64_t kBlock = 64 * 1024;
    const uint64_t size = keep_bytes / 16 / kBlock * kBlock;
    return size < kBlock ? kBlock : size > (uint64_t{256} << 20) ? uint64_t{256} << 20 : size;
}

struct SizeSetting {
    enum Kind : uint8_t {
        kUnset,    // no text or an empty one: the default
        kGiven,    // taken as written
        kRaised,   // below the minimum: the minimum
        kLowered,  // above the maximum, however far: the maximum
        kRefused,  // not a positive decimal number: the default
    };
    uint64_t kib;
    Kind kind;
};

// Reads a size in KiB (ISPCTL_RECORD_KEEP: in MiB, read alike): decimal digits only (no sign, blank or other base), above zero. Any
// number of digits is taken; one beyond the maximum saturates instead of wrapping (max stays far
// below 2^60, so the running value never overflows).
constexpr SizeSetting parse_size_kib(const char *text, uint64_t fallback, uint64_t min,
                                     uint64_t max) {
    if (text == nullptr || *text == '\0') return {fallback, SizeSetting::kUnset};
    uint64_t value = 0;
    bool beyond = false;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return {fallback, SizeSetting::kRefused};
        if (!beyond) value = value * 10 + static_cast<uint64_t>(*p - '0');
        beyond = beyond || value > max;
    }
    if (beyond) return {max, SizeSetting::kLowered};
    if (value == 0) return {fallback, SizeSetting::kRefused};
    if (value < min) return {min, SizeSetting::kRaised};
    return {value, SizeSetting::kGiven};
}

}  // namespace ispctl::recording
