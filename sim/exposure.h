// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Test API of the simulator's AE engine (its luma model is sim/light.h).
//
// On every ISP step the engine measures the scene's luma for the current exposure and, while the
// AE algorithm is enabled (API_ISP_AEAlgEn), moves the integration time (AE command 1) and the
// gains (AE command 2) toward the luma target ae_cfg.u08LumaRef (AE command 4) within the
// ceilings of ae_cfg, by at most a factor of 2 a step. Either way it publishes the total gain of
// ae_info in bits 12..31 of the parameter-memory word at byte 100. AE commands 14 and 15 set
// ae_cfg.u08MeteringMode and ae_cfg.u08MeteringLevel (7 - value, so that a stronger level reads
// back as a higher one).
#pragma once

#include <cstdint>

#include "sim/light.h"
#include "sim/sim.h"

namespace sim {

// The engine leaves an exposure alone once the luma is this close to the target.
inline constexpr double kAeLumaTolerance = 2.0;
inline constexpr unsigned kTotalGainParamOffset = 100;

}  // namespace sim
