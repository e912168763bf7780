// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The line with which the module tells its version at bring-up.
#pragma once

namespace ispctl::host {

// Writes "ispctl VERSION build-id HEX" to standard output as one line (build-id "none" for a binary
// linked without one), VERSION as the what-string has it. Called once by each Init.
void print_version_line();

}  // namespace ispctl::host
