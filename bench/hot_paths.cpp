// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The module's hot paths between callgrind client requests: one dump per path, named
// "<path>/<calls>", from which scripts/callgrind.sh reads the module's instructions per call.
// Outside valgrind the requests do nothing and the program just runs the paths.
#include <fcntl.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ispctl/ispctl.h"
#include "operations/operation_table.h"
#include "sim/sim.h"

namespace {

constexpr int kCalls = 200;
constexpr std::size_t kSteps = 50;

bool wait_for_steps(std::size_t steps) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (sim::call_count("API_ISP_Run") < steps) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void dump(const std::string &path, std::size_t calls) {
    const std::string name = path + "/" + std::to_string(calls);
    CALLGRIND_DUMP_STATS_AT(name.c_str());
}

}  // namespace

int main() {
    sim::reset();
    sim::set_picture_size(1920, 1080);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const int rc = QV_ISP_Init();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    if (rc != 0 || !wait_for_steps(2)) {
        std::fprintf(stderr, "bring-up failed (%d)\n", rc);
        return 1;
    }

    // The run loop: its instructions over a number of steps; the main thread only waits.
    CALLGRIND_ZERO_STATS;
    const std::size_t first = sim::call_count("API_ISP_Run");
    if (!wait_for_steps(first + kSteps)) return 1;
    dump("isp_proc step", sim::call_count("API_ISP_Run") - first);

    // The operations, with the module up: the setters pass their run wait as they do on the
    // camera. Their counts are those of this thread alone (scripts/callgrind.sh runs callgrind
    // with a profile per thread), so the module's threads beside them do not count.
    ispctl::operations::RandomArgs args(3);
    for (const ispctl::operations::Operation &op : ispctl::operations::operations()) {
        op.call(args);  // first-call effects out of the count
        CALLGRIND_ZERO_STATS;
        for (int i = 0; i < kCalls; ++i) op.call(args);
        dump(op.name, kCalls);
    }
    QV_ISP_Exit();
    std::printf("ran %zu paths\n", ispctl::operations::operations().size() + 1);
    return 0;
}
