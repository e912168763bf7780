/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* The image-sensor driver's entry points, resolved when the host loads the module. Plain C. */
#ifndef ISPCTL_PLATFORM_SENSOR_DRIVER_H
#define ISPCTL_PLATFORM_SENSOR_DRIVER_H

#ifdef __cplusplus
extern "C" {
#endif

// The register calls are made only under the ISP lock (gIspMutex, through
// pipeline/locked_calls.h), from host threads (the register operations, the WDR setter) and from
// the adaptive worker (the temperature block read).
int Sensor_Read(unsigned short reg);                         // register value, unchecked
int Sensor_Write(unsigned short reg, unsigned short value);  // result not examined
// Host threads, without the lock.
void *GetSensorAwbGain(int preset);  // preset 0..3: three words R, G, B, or null
int SetSensorInttExt(unsigned lines);

// Never called by the module: only their addresses go into the sensor descriptor.
void Sensor_Create(void);
void GetMirrorFlipBayerFormat(void);
void GetSensorLtmCurve(void);
void GetDefaultParam(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
