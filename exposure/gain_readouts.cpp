// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The gain readouts: the sensor and ISP gains from the AE information, the total gain from the
// ISP parameter memory, each as a factor and in decibels.
#include "exposure/gain_readouts.h"

#include "common/log.h"
#include "exposure/gain.h"
#include "ispctl/ispctl.h"
#include "pipeline/param_memory.h"
#include "platform/isp_sdk.h"

namespace ispctl::exposure {
namespace {

// Reads the AE information and reports one of its gain fields.
int report_ae_gain(const char *function, int line, std::uint32_t AeInfo::*field, double &factor,
                   double &db) {
    AeInfo info{};
    const int rc = API_ISP_GetAeInfo(&info);
    if (rc != 0) {
        LogTrace("%s %d Get AE Info fail\n", function, line);
        return rc;
    }
    const Gain gain = gain_from_fixed(info.*field);
    factor = gain.factor;
    db = gain.db;
    return 0;
}

}  // namespace

int read_sensor_gain(double &factor, double &db) {
    return report_ae_gain("QV_ISP_GetCurSensorGain", __LINE__, &AeInfo::u32SensorGain, factor, db);
}

int read_isp_gain(double &factor, double &db) {
    return report_ae_gain("QV_ISP_GetCurIspGain", __LINE__, &AeInfo::u32IspGain, factor, db);
}

}  // namespace ispctl::exposure

using namespace ispctl::exposure;

ISPCTL_EXPORT int QV_ISP_GetCurSensorGain(double *xGain, double *dbGain) {
    if (xGain == nullptr || dbGain == nullptr) return -1;
    return read_sensor_gain(*xGain, *dbGain);
}

ISPCTL_EXPORT int QV_ISP_GetCurIspGain(double *xGain, double *dbGain) {
    if (xGain == nullptr || dbGain == nullptr) return -1;
    return read_isp_gain(*xGain, *dbGain);
}

ISPCTL_EXPORT int QV_ISP_GetCurTotalGain(double *xGain, double *dbGain) {
    if (xGain == nullptr || dbGain == nullptr) return -1;
    std::uintptr_t base = 0;
    unsigned size = 0;
    const int rc = API_ISP_GetBinAddr(&base, &size);
    if (rc != 0) return rc;
    // Read only a word that lies inside the memory the SDK reported.
    if (base == 0 || size < kTotalGainParamOffset + 4) {
        ISPCTL_TRACE("%s %d total-gain word outside the ISP parameter memory (%u bytes)\n", size);
        return -1;
    }
    const std::uint32_t word = ispctl::load_param_word(base, kTotalGainParamOffset);
    const Gain gain = gain_from_fixed(word >> kTotalGainShift);
    *xGain = gain.factor;
    *dbGain = gain.db;
    return 0;
}
