// The gain readouts: the sensor and ISP gains from the AE information, the total gain from the
// ISP parameter memory, each as a factor and in decibels.
#include "common/log.h"
#include "exposure/gain.h"
#include "ispctl/ispctl.h"
#include "pipeline/param_memory.h"
#include "platform/isp_sdk.h"

namespace {

// Reads the AE information and reports one of its gain fields.
int report_ae_gain(const char *function, int line, std::uint32_t AeInfo::*field, double *xGain,
                   double *dbGain) {
    if (xGain == nullptr || dbGain == nullptr) return -1;
    AeInfo info{};
    const int rc = API_ISP_GetAeInfo(&info);
    if (rc != 0) {
        LogTrace("%s %d Get AE Info fail\n", function, line);
        return rc;
    }
    const ispctl::Gain gain = ispctl::gain_from_fixed(info.*field);
    *xGain = gain.factor;
    *dbGain = gain.db;
    return 0;
}

}  // namespace

ISPCTL_EXPORT int QV_ISP_GetCurSensorGain(double *xGain, double *dbGain) {
    return report_ae_gain(__func__, __LINE__, &AeInfo::u32SensorGain, xGain, dbGain);
}

ISPCTL_EXPORT int QV_ISP_GetCurIspGain(double *xGain, double *dbGain) {
    return report_ae_gain(__func__, __LINE__, &AeInfo::u32IspGain, xGain, dbGain);
}

ISPCTL_EXPORT int QV_ISP_GetCurTotalGain(double *xGain, double *dbGain) {
    if (xGain == nullptr || dbGain == nullptr) return -1;
    std::uintptr_t base = 0;
    unsigned size = 0;
    const int rc = API_ISP_GetBinAddr(&base, &size);
    if (rc != 0) return rc;
    // Read only a word that lies inside the memory the SDK reported.
    if (base == 0 || size < ispctl::kTotalGainParamOffset + 4) {
        ISPCTL_TRACE("%s %d total-gain word outside the ISP parameter memory (%u bytes)\n", size);
        return -1;
    }
    const std::uint32_t word = ispctl::load_param_word(base, ispctl::kTotalGainParamOffset);
    const ispctl::Gain gain = ispctl::gain_from_fixed(word >> ispctl::kTotalGainShift);
    *xGain = gain.factor;
    *dbGain = gain.db;
    return 0;
}
