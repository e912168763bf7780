// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Word access to the ISP parameter memory that the SDK shares with the module.
// The SDK updates words of it from its own threads, so each access is one relaxed atomic word.
#pragma once

#include <cstdint>

namespace ispctl {

inline std::uint32_t load_param_word(std::uintptr_t base, unsigned offset) {
    return __atomic_load_n(reinterpret_cast<const std::uint32_t *>(base + offset),
                           __ATOMIC_RELAXED);
}

inline void store_param_word(std::uintptr_t base, unsigned offset, std::uint32_t value) {
    __atomic_store_n(reinterpret_cast<std::uint32_t *>(base + offset), value, __ATOMIC_RELAXED);
}

// Byte offset of the parameter word whose low 16 bits hold the maximum integration time.
inline constexpr unsigned kInttMaxParamOffset = 56;

// FHEX_SetIspParamByMask: replaces the bits of mask in the aligned word at offset with those of
// data. Returns 0, the SDK's code when the memory cannot be found, or -1 when the word does not
// lie inside it.
int set_param_by_mask(unsigned offset, unsigned data, unsigned mask);

// FHEX_UpdateSensorInttMax: patches the integration-time ceiling (frame height less 5) into the
// parameter memory. Returns 0 or the SDK's code when the VI attributes cannot be read.
int update_sensor_intt_max();

}  // namespace ispctl
