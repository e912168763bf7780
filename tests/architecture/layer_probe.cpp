// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Compiled only to be fed to the layer check as an object of colour/: it reads the temperature
// block through the sensor's exported name, calls the sensor driver directly and reads the
// host's configuration snapshot (a layer above it), all of which the check must refuse.
#include "host/image_config.h"
#include "ispctl/ispctl.h"
#include "platform/sensor_driver.h"

int layer_probe_reads_the_sensor_by_its_exported_name() {
    IspTMPInfo info{};
    QV_Read_SensorTMP_4A_4F_Func(&info);
    return Sensor_Read(0x4C) + static_cast<int>(info.u32BLC_4C) +
           ispctl::host::gImageConfig.imagesource;
}
