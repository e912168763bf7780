// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The ISP-parameter-memory utilities: a masked word write and the integration-time patch.
#include "pipeline/param_memory.h"

#include "common/log.h"
#include "ispctl/ispctl.h"
#include "platform/isp_sdk.h"

namespace ispctl {
namespace {

// The operations' own names, which their traces carry.
constexpr char kSetByMask[] = "FHEX_SetIspParamByMask";
constexpr char kUpdateInttMax[] = "FHEX_UpdateSensorInttMax";

}  // namespace

int set_param_by_mask(unsigned offset, unsigned data, unsigned mask) {
    std::uintptr_t base = 0;
    unsigned size = 0;
    const int rc = API_ISP_GetBinAddr(&base, &size);
    if (rc != 0) {
        ISPCTL_TRACE_AS(kSetByMask, __LINE__, "%s %d: IspGetParamBindAddrFai(%d)..\n", rc);
        return rc;
    }
    // The two low bits of the offset are ignored: the word is the aligned one. A memory the SDK
    // reports without an address has no word in it.
    const unsigned word = offset & ~3u;
    if (base == 0 || word > size || size - word < 4) {
        ISPCTL_TRACE_AS(kSetByMask, __LINE__,
                        "%s %d: offset 0x%08x outside the ISP parameter memory (%u bytes)\n",
                        offset, size);
        return -1;
    }
    const std::uint32_t old_value = load_param_word(base, word);
    const std::uint32_t new_value = (old_value & ~mask) | (data & mask);
    store_param_word(base, word, new_value);
    ISPCTL_TRACE_AS(kSetByMask, __LINE__,
                    "\n%s %d: SetIspReg(ByMask): Addr 0x%08x,0x%08x->0x%08x, aimdata %u\n", offset,
                    old_value, new_value, data);
    return 0;
}

int update_sensor_intt_max() {
    IspViAttr vi{};
    const int rc = API_ISP_GetViAttr(&vi);
    if (rc != 0) {
        ISPCTL_TRACE_AS(kUpdateInttMax, __LINE__, "%s %d: IspGetViAttrFail(%d)..\n", rc);
        return rc;
    }
    // Five lines less than the frame; a height below 5 wraps, and only the low 16 bits count.
    const unsigned intt_max = static_cast<unsigned>(vi.u16FrameHeight - 5);
    set_param_by_mask(kInttMaxParamOffset, intt_max, 0xffff);
    return 0;
}

}  // namespace ispctl

ISPCTL_EXPORT int FHEX_SetIspParamByMask(unsigned offset, unsigned data, unsigned mask) {
    return ispctl::set_param_by_mask(offset, data, mask);
}

ISPCTL_EXPORT int FHEX_UpdateSensorInttMax(void) { return ispctl::update_sensor_intt_max(); }
