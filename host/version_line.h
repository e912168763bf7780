// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The line with which the module tells its version at bring-up.
#pragma once

#include <cstddef>

namespace ispctl::host {

// The longest version line, its terminator included.
inline constexpr std::size_t kVersionTextBytes = 192;

// The version line without its line end ("ispctl VERSION build-id HEX") into out, cut to size
// bytes with its terminator: what the bring-up prints, for the recording build's file header.
void version_text(char *out, std::size_t size);

// Writes "ispctl VERSION build-id HEX" to standard output as one line (build-id "none" for a binary
// linked without one), VERSION as the what-string has it. Called once by each Init.
void print_version_line();

}  // namespace ispctl::host
