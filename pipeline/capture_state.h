// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The capture format and frame rate in force: recorded by bring-up, read by the exposure paths.
// Exported as g_isp_format and g_ispSensorFrameRate; inside the module, use these functions.
#pragma once

namespace ispctl {

// Records the format code given to API_ISP_SetSensorFmt and its frames per second.
void record_capture_format(int format, int frame_rate);

// The recorded format code; 0 until bring-up has chosen one.
int capture_format();
// The recorded frames per second; 0 until bring-up has chosen a format.
int sensor_frame_rate();

}  // namespace ispctl
