// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Sensor register access: verified writes, a plain read, a masked bit write and the block read of
// 0x4A..0x4F. Each operation holds gIspMutex across all its driver calls, so that no register
// access overlaps an ISP step or another register access; none can be cancelled meanwhile, and one
// called back on a thread that already holds the lock (from inside the ISP step) returns -1.
#include "sensor/registers.h"

#include "common/cancel.h"
#include "common/log.h"
#include "ispctl/ispctl.h"
#include "pipeline/locked_calls.h"
#include "pipeline/run_loop.h"

namespace ispctl::sensor {
namespace {

// Reads are traced once more than this many successive non-zero reads have occurred.
constexpr unsigned kTraceAfterNonZeroReads = 200;

// Successive non-zero results of the plain read and of the block read, kept under gIspMutex.
unsigned gNonZeroReads ISPCTL_GUARDED_BY(gIspMutex) = 0;
unsigned gNonZeroBlockReads ISPCTL_GUARDED_BY(gIspMutex) = 0;

// Counts a read's result; true when the read is to be traced.
bool count_read(unsigned &count, bool non_zero) ISPCTL_REQUIRES(gIspMutex) {
    if (!non_zero) {
        count = 0;
        return false;
    }
    if (count <= kTraceAfterNonZeroReads) ++count;
    return count > kTraceAfterNonZeroReads;
}

int verified_write(unsigned short reg, int value) ISPCTL_EXCLUDES(gIspMutex) {
    int read_back;
    {
        MutexLock lock(gIspMutex);
        sensor_write_locked(reg, static_cast<unsigned short>(value & 0xffff));
        read_back = sensor_read_locked(reg);
    }
    return read_back == value ? 0 : -1;
}

}  // namespace

void read_register_block(IspTMPInfo &info) {
    std::uint32_t *fields[] = {&info.u32BLC_4A, &info.u32BLC_4B, &info.u32BLC_4C,
                               &info.u32BLC_4D, &info.u32BLC_4E, &info.u32BLC_4F};
    bool trace;
    {
        MutexLock lock(gIspMutex);
        bool non_zero = false;
        for (unsigned i = 0; i < 6; ++i) {
            *fields[i] = static_cast<std::uint32_t>(
                sensor_read_locked(static_cast<unsigned short>(kRegBlockFirst + i)));
            non_zero = non_zero || *fields[i] != 0;
        }
        trace = count_read(gNonZeroBlockReads, non_zero);
    }
    if (trace) {
        static const char *const kFormats[] = {" Sensor_Read u32BLC_4A = %lu  0x%x \n",
                                               " Sensor_Read u32BLC_4B = %lu  0x%x \n",
                                               " Sensor_Read u32BLC_4C = %lu  0x%x \n",
                                               " Sensor_Read u32BLC_4D = %lu  0x%x \n",
                                               " Sensor_Read u32BLC_4E = %lu  0x%x \n",
                                               " Sensor_Read u32BLC_4F = %lu  0x%x \n"};
        for (unsigned i = 0; i < 6; ++i)
            LogTrace(kFormats[i], static_cast<unsigned long>(*fields[i]), *fields[i]);
    }
}

}  // namespace ispctl::sensor

using namespace ispctl::sensor;

// The first statement of every exported register operation: the calling thread cannot be
// cancelled while it holds the ISP lock, and one that holds it already is refused.
#define ISPCTL_REGISTER_ACCESS()                    \
    const ::ispctl::CancelHold ispctl_cancel_hold_; \
    if (::ispctl::refuse_inside_isp_step(__func__, __LINE__)) return -1

ISPCTL_EXPORT int QV_Write_Sensor_Register_Func(unsigned short reg, int value) {
    ISPCTL_REGISTER_ACCESS();
    return verified_write(reg, value);
}

ISPCTL_EXPORT int QV_Write_SensorBlackPointFunc(int value) {
    ISPCTL_REGISTER_ACCESS();
    return verified_write(kRegBlackPoint, value);
}

ISPCTL_EXPORT int QV_Write_Sensor_Register_0X85_Func(int value) {
    ISPCTL_REGISTER_ACCESS();
    return verified_write(kRegSecondFixed, value);
}

ISPCTL_EXPORT int QV_Read_Sensor_Register_Func(unsigned short reg) {
    ISPCTL_REGISTER_ACCESS();
    int value;
    bool trace;
    {
        ispctl::MutexLock lock(ispctl::gIspMutex);
        value = ispctl::sensor_read_locked(reg);
        trace = count_read(gNonZeroReads, value != 0);
    }
    // Traced after the lock is released, so that the host's logging never holds up an ISP step.
    if (trace) {
        LogTrace("Sensor_Read addr = 0x%x  SensorValue = %lu  0x%x \n", reg,
                 static_cast<unsigned long>(static_cast<unsigned>(value)),
                 static_cast<unsigned>(value));
    }
    return value;
}

ISPCTL_EXPORT int QV_Write_Sensor_Register_BIT_Func(unsigned short reg, unsigned short bits,
                                                    unsigned short mask) {
    ISPCTL_REGISTER_ACCESS();
    ispctl::MutexLock lock(ispctl::gIspMutex);
    const unsigned old_value = static_cast<unsigned>(ispctl::sensor_read_locked(reg));
    const unsigned new_value = (old_value & ~static_cast<unsigned>(mask)) | bits;
    ispctl::sensor_write_locked(reg, static_cast<unsigned short>(new_value & 0xffff));
    return 0;
}

ISPCTL_EXPORT int QV_Read_SensorTMP_4A_4F_Func(IspTMPInfo *info) {
    ISPCTL_REGISTER_ACCESS();
    if (info == nullptr) return -1;
    read_register_block(*info);
    return 0;
}
