// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The gain readouts other subsystems use: the sensor and ISP gains of the AE information.
#pragma once

namespace ispctl::exposure {

// The sensor gain as a factor and in decibels, as QV_ISP_GetCurSensorGain reports it (with its
// trace when the AE information cannot be read). Returns 0, or the SDK's result with factor and
// db untouched.
int read_sensor_gain(double &factor, double &db);
// The same for the ISP gain, as QV_ISP_GetCurIspGain reports it.
int read_isp_gain(double &factor, double &db);

}  // namespace ispctl::exposure
