// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Snapshots of the process's threads, descriptors, open parameter files and heap.
#include "tests/stress/footprint.h"

#include <fcntl.h>
#include <unistd.h>

#include "ispctl/ispctl.h"
#include "platform/host_services.h"
#include "platform/sensor_driver.h"
#include "sim/sim.h"
#include "support/threads.h"
#include "tests/support/fixture.h"

namespace ispctl::test {

Footprint footprint() {
    return {support::thread_count(), support::open_fd_count(), sim::open_param_files(),
            support::heap_in_use()};
}

void restart_sim(double time_scale) {
    sim::reset();
    sim::set_picture_size(1920, 1080);
    sim::set_time_scale(time_scale);
}

void warm_up(double time_scale) {
    restart_sim(time_scale);
    {
        SilencedStdout quiet;
        if (QV_ISP_Init() == 0) test::eventually([] { return sim::call_count("API_ISP_Run") > 0; });
        QV_ISP_Exit();
    }
    // The journal and the log keep their capacity across a reset: make it larger than any one
    // bring-up, shutdown and a few hundred steps need.
    for (int i = 0; i < 5000; ++i) Sensor_Read(0x4c);
    for (int i = 0; i < 600; ++i) LogTrace("%s", "warm-up");
    restart_sim(time_scale);
}

SilencedStdout::SilencedStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
}

SilencedStdout::~SilencedStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
}

}  // namespace ispctl::test
