// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Writes the simulator's sample ISP parameter file: write_param_file PATH [SIZE].
#include <cstdio>
#include <cstdlib>

#include "sim/sim.h"

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PATH [SIZE]\n", argv[0]);
        return 2;
    }
    const unsigned size =
        argc == 3 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0)) : sim::kParamMemSize;
    if (!sim::write_sample_param_file(argv[1], size)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
