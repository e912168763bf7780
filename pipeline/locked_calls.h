// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The platform calls that run only while gIspMutex is held: the ISP step, its video-input state
// read, and the sensor driver's reads and writes. The module reaches them only through these
// wrappers, so that clang's thread-safety analysis checks every caller for the lock (and the
// module's layer check finds no other object file that calls them directly).
#pragma once

#include "common/isp_lock.h"
#include "platform/isp_sdk.h"

namespace ispctl {

// API_ISP_Run: one ISP step; 0 for a good step.
int isp_run_locked() ISPCTL_REQUIRES(gIspMutex);
// API_ISP_GetVIState, read right after the step it describes.
int isp_get_vi_state_locked(ViState *state) ISPCTL_REQUIRES(gIspMutex);

// Sensor_Read: the register's value, unchecked.
int sensor_read_locked(unsigned short reg) ISPCTL_REQUIRES(gIspMutex);
// Sensor_Write: the driver's result is not examined.
int sensor_write_locked(unsigned short reg, unsigned short value) ISPCTL_REQUIRES(gIspMutex);

}  // namespace ispctl
