// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Compiled only to be fed to the include and layer checks as a source and an object of base/, the
// tool wing's bottom: it includes the simulator's test API and calls it, both of which the
// checks must refuse.
#include "sim/sim.h"

long long tool_layer_probe_reads_the_simulated_clock() { return sim::now_us(); }
