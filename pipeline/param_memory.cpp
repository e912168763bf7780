// The exported ISP-parameter-memory utilities: a masked word write and the integration-time patch.
#include "pipeline/param_memory.h"

#include "common/log.h"
#include "ispctl/ispctl.h"
#include "platform/isp_sdk.h"

ISPCTL_EXPORT int FHEX_SetIspParamByMask(unsigned offset, unsigned data, unsigned mask) {
    std::uintptr_t base = 0;
    unsigned size = 0;
    const int rc = API_ISP_GetBinAddr(&base, &size);
    if (rc != 0) {
        ISPCTL_TRACE("%s %d: IspGetParamBindAddrFai(%d)..\n", rc);
        return rc;
    }
    // The two low bits of the offset are ignored: the word is the aligned one.
    const unsigned word = offset & ~3u;
    if (word > size || size - word < 4) {
        ISPCTL_TRACE("%s %d: offset 0x%08x outside the ISP parameter memory (%u bytes)\n", offset,
                     size);
        return -1;
    }
    const std::uint32_t old_value = ispctl::load_param_word(base, word);
    const std::uint32_t new_value = (old_value & ~mask) | (data & mask);
    ispctl::store_param_word(base, word, new_value);
    ISPCTL_TRACE("\n%s %d: SetIspReg(ByMask): Addr 0x%08x,0x%08x->0x%08x, aimdata %u\n", offset,
                 old_value, new_value, data);
    return 0;
}

ISPCTL_EXPORT int FHEX_UpdateSensorInttMax(void) {
    IspViAttr vi{};
    const int rc = API_ISP_GetViAttr(&vi);
    if (rc != 0) {
        ISPCTL_TRACE("%s %d: IspGetViAttrFail(%d)..\n", rc);
        return rc;
    }
    // Five lines less than the frame; a height below 5 wraps, and only the low 16 bits count.
    const unsigned intt_max = static_cast<unsigned>(vi.u16FrameHeight - 5);
    FHEX_SetIspParamByMask(ispctl::kInttMaxParamOffset, intt_max, 0xffff);
    return 0;
}
