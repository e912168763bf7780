// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The exported capture-format data and the module's access to it.
#include "pipeline/capture_state.h"

#include "ispctl/ispctl.h"

// Exported data: C linkage and visibility come from the declarations in ispctl/ispctl.h.
int g_isp_format = 0;
int g_ispSensorFrameRate = 0;

namespace ispctl {

void record_capture_format(int format, int frame_rate) {
    g_isp_format = format;
    g_ispSensorFrameRate = frame_rate;
}

int capture_format() { return g_isp_format; }

int sensor_frame_rate() { return g_ispSensorFrameRate; }

}  // namespace ispctl
