// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Sensor register access: the register numbers the module uses, and the block read that other
// subsystems use for the temperature indication.
#pragma once

#include <cstdint>

#include "common/isp_lock.h"
#include "ispctl/records.h"

namespace ispctl::sensor {

inline constexpr unsigned short kRegBlackPoint = 0x8C;
// The register of the second fixed-register write (QV_Write_Sensor_Register_0X85_Func), beside
// the black point's: what it holds is the host's concern, the module only writes it verified.
inline constexpr unsigned short kRegSecondFixed = 0x85;
// 0x4A..0x4F are read as one block; 0x4C (u32BLC_4C) is the temperature indication.
inline constexpr unsigned short kRegBlockFirst = 0x4A;

// The sensor's temperature indication in a block read (register 0x4C), as the driver returned it:
// see read_failed.
constexpr std::uint32_t temperature_of(const IspTMPInfo &info) { return info.u32BLC_4C; }

// A field of the block read holds the driver's result as it came, all 32 bits: a negative result
// is a failed read, not a register value.
constexpr bool read_failed(std::uint32_t field) { return static_cast<std::int32_t>(field) < 0; }

// Reads registers 0x4A..0x4F into info under gIspMutex, as QV_Read_SensorTMP_4A_4F_Func does
// (including its trace after a long run of non-zero blocks).
void read_register_block(IspTMPInfo &info) ISPCTL_EXCLUDES(gIspMutex);

}  // namespace ispctl::sensor

// The exported register operations (ispctl/ispctl.h), each of which takes the ISP lock.
extern "C" {
int QV_Write_Sensor_Register_Func(unsigned short reg, int value)
    ISPCTL_EXCLUDES(::ispctl::gIspMutex);
int QV_Write_SensorBlackPointFunc(int value) ISPCTL_EXCLUDES(::ispctl::gIspMutex);
int QV_Write_Sensor_Register_0X85_Func(int value) ISPCTL_EXCLUDES(::ispctl::gIspMutex);
int QV_Read_Sensor_Register_Func(unsigned short reg) ISPCTL_EXCLUDES(::ispctl::gIspMutex);
int QV_Write_Sensor_Register_BIT_Func(unsigned short reg, unsigned short bits, unsigned short mask)
    ISPCTL_EXCLUDES(::ispctl::gIspMutex);
int QV_Read_SensorTMP_4A_4F_Func(IspTMPInfo *info) ISPCTL_EXCLUDES(::ispctl::gIspMutex);
}  // extern "C"
