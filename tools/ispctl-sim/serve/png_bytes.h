// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A frame as PNG bytes in memory, for the console's page.
#pragma once

#include <string>

#include "sim/picture/render.h"

namespace ispctl::vcam::serve {

// The 8-bit RGB frame as a PNG file's bytes; empty when it cannot be compressed.
std::string png_bytes(const sim::picture::Frame &frame);

}  // namespace ispctl::vcam::serve
