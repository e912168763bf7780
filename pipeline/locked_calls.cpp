// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The one place that calls the ISP step, the video-input state read and the sensor driver.
#include "pipeline/locked_calls.h"

#include "platform/sensor_driver.h"

namespace ispctl {

int isp_run_locked() { return API_ISP_Run(); }

int isp_get_vi_state_locked(ViState *state) { return API_ISP_GetVIState(state); }

int sensor_read_locked(unsigned short reg) { return Sensor_Read(reg); }

int sensor_write_locked(unsigned short reg, unsigned short value) {
    return Sensor_Write(reg, value);
}

}  // namespace ispctl
