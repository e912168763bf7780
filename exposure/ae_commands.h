// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Commands to the SDK's AE loop, for the exposure paths and the brightness setter.
#pragma once

#include <cstdint>

#include "exposure/exposure.h"

namespace ispctl::exposure {

// Sends one AE command (kAeCmd...) with its 32-bit value; returns the SDK's result.
int send_ae_cmd(unsigned cmd, std::uint32_t value);

}  // namespace ispctl::exposure
