// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Test API of the simulator's colour and tone families: the AWB engine's model of the scene's
// colour temperature and the switch for the sensor driver's white-balance presets.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

// The gains R, G, B the automatic AWB engine settles on under light of this colour temperature
// (clamped to 1500..15000 K): green fixed at 512, red rising and blue falling with the kelvins.
std::array<std::uint32_t, 3> awb_gains_for_kelvin(unsigned kelvin);

// Makes the sensor offer only the presets whose bit is set in mask (0: a sensor without presets).
void set_sensor_awb_presets(std::uint32_t mask);

}  // namespace sim
