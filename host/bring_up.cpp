// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Bring-up and shutdown of the sensor and the ISP (QV_ISP_Init, QV_ISP_Exit): the module's
// composition root, which has the lifecycle start and stop its threads; and the sensor descriptor
// handed to the SDK.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adaptive/param_sets.h"
#include "common/log.h"
#include "host/capture_format.h"
#include "host/version_line.h"
#include "ispctl/ispctl.h"
#include "picture/effect_values.h"
#include "pipeline/capture_state.h"
#include "pipeline/lifecycle.h"
#include "pipeline/param_memory.h"
#include "platform/host_services.h"
#include "platform/isp_sdk.h"
#include "platform/sensor_driver.h"
#include "platform/sysinfo.h"

// Exported data: C linkage and visibility come from the declarations in ispctl/ispctl.h.
unsigned g_sensor = 0;
SensorInfo g_sensor_infos = {
    "jxk05_mipi",      {0, 0, 0},         Sensor_Create,  GetMirrorFlipBayerFormat,
    GetSensorAwbGain,  GetSensorLtmCurve, GetDefaultParam,
};

namespace {

// ISP memory is always initialised for the sensor's full frame.
constexpr unsigned kIspMemWidth = 2592;
constexpr unsigned kIspMemHeight = 1944;
constexpr char kParamFile[] = ISPCTL_PARAM_FILE;

void choose_format(const void *sys_info) {
    using namespace ispctl::sysinfo;
    const std::uint32_t pixels = std::uint32_t{u16le(sys_info, kVideoWidth)} *
                                 std::uint32_t{u16le(sys_info, kVideoHeight)};
    const ispctl::host::CaptureFormat choice =
        ispctl::host::choose_capture_format(pixels, u8(sys_info, kImageSource));
    if (choice.assigned) ispctl::record_capture_format(choice.format, choice.frame_rate);
}

// Reads the parameter file as one opaque block of the parameter memory's size and hands it to
// the SDK. A short file leaves the rest of the block zero; of a long one only size bytes count.
int load_param_file(unsigned size) {
    std::FILE *file = std::fopen(kParamFile, "rb");
    if (file == nullptr) {
        ISPCTL_PRINT_AS("QV_ISP_Init", __LINE__, "Error: open %s failed!\n", kParamFile);
        return -1;
    }
    ISPCTL_PRINT_AS("QV_ISP_Init", __LINE__, "fopen %s successful \n", kParamFile);
    ISPCTL_PRINT_AS("QV_ISP_Init", __LINE__, "#########ISP_HEX_PATH = %s###########\n", kParamFile);

    char *buffer = static_cast<char *>(std::calloc(size, 1));
    if (buffer == nullptr) {
        ISPCTL_PRINT_AS("QV_ISP_Init", __LINE__, "Error: no memory for %u bytes of ISP parameters\n",
                        size);
        std::fclose(file);
        return -1;
    }
    // A short file is read as far as it goes; a read error (a directory, a failing device) fails
    // the bring-up as a file that cannot be opened does.
    [[maybe_unused]] const std::size_t blocks = std::fread(buffer, size, 1, file);
    if (std::ferror(file) != 0) {
        ISPCTL_PRINT_AS("QV_ISP_Init", __LINE__, "Error: open %s failed!\n", kParamFile);
        std::fclose(file);
        std::free(buffer);
        return -1;
    }
    API_ISP_LoadIspParam(buffer);
    ispctl::picture::capture_effect_baselines();  // from the parameters just loaded
    QV_SET_LoadISPHexFileType(0);  // the bring-up file is the normal-temperature, normal-light set
    std::fclose(file);
    std::free(buffer);
    return 0;
}

}  // namespace

ISPCTL_EXPORT void get_isp_sensor_info(SensorInfo **infos, int *count) {
    if (infos != nullptr) *infos = &g_sensor_infos;
    if (count != nullptr) *count = 1;
}

// An Exit asked for from a host callback during the bring-up (GetSysInfo, the parameter-set kind,
// the log lines of the integration-time patch) ends it at the next of these checks with -1; the
// Exit is carried out as the Init returns.
ISPCTL_EXPORT int QV_ISP_Init(void) ISPCTL_EXCLUDES(ispctl::gIspLifecycle.mutex()) {
    using ispctl::gIspLifecycle;
    // An Init called back from inside a setter does not count as that setter meanwhile.
    const ispctl::Gate::Pause pause(gIspLifecycle.setters());
    const ispctl::InitTurn turn(__func__, __LINE__);
    if (!turn.taken()) return -1;
    const ispctl::BringUp call(__func__, __LINE__);
    if (!call.proceed()) return -1;
    const void *sys_info = GetSysInfo();
    if (sys_info == nullptr) {
        ISPCTL_TRACE("%s %d NULL == pSysInfo\n");
        return -1;
    }
    if (call.exit_requested()) return -1;
    ispctl::host::print_version_line();
    choose_format(sys_info);
    ISPCTL_PRINT("ISP_INIT_WIDTH %d  ISP_INIT_HEIGHT %d \n", kIspMemWidth, kIspMemHeight);

    int rc = API_ISP_MemInit(kIspMemWidth, kIspMemHeight);
    if (rc != 0) {
        ISPCTL_PRINT("Error: API_ISP_MemInit failed with %d\n", rc);
        return rc;
    }
    ISPCTL_PRINTLN("API_ISP_MemInit successful ");

    rc = API_ISP_EnableCircularErrStopFlow();
    if (rc != 0) {
        ISPCTL_PRINT("Error: API_ISP_EnableCircularErrStopFlow failed with %d\n", rc);
        return rc;
    }
    ISPCTL_PRINTLN("API_ISP_EnableCircularErrStopFlow successful ");

    std::uintptr_t param_base = 0;
    unsigned param_size = 0;
    rc = API_ISP_GetBinAddr(&param_base, &param_size);
    if (rc != 0) {
        ISPCTL_PRINT("Error: API_ISP_GetBinAddr failed with %d\n", rc);
        return -1;
    }
    ISPCTL_PRINTLN("API_ISP_GetBinAddr successful ");

    SensorList sensors{};
    SensorInfo *infos = nullptr;
    get_isp_sensor_info(&infos, &sensors.count);
    sensors.infos = infos;
    SensorRecord sensor{};
    rc = FHAdv_Isp_SensorInit(&sensors, &sensor);
    if (rc < 0) {
        ISPCTL_PRINT("FHAdv_Isp_SensorInit failed: %d\n", rc);
        return -1;
    }
    ISPCTL_PRINTLN("FHAdv_Isp_SensorInit successful ");
    ISPCTL_PRINT("sensor name = %s \n", sensor.name != nullptr ? sensor.name : "(null)");

    rc = API_ISP_SensorRegCb(0, sensor.sensor);
    if (rc != 0) {
        ISPCTL_PRINT("Error: API_ISP_SensorRegCb failed with %d\n", rc);
        return -1;
    }
    ISPCTL_PRINTLN("API_ISP_SensorRegCb successful ");

    rc = API_ISP_SensorInit();
    if (rc != 0) {
        ISPCTL_PRINT("Error: API_ISP_SensorInit failed with %d\n", rc);
        return -1;
    }
    ISPCTL_PRINTLN("API_ISP_SensorInit successful ");

    rc = API_ISP_SetSensorFmt(static_cast<unsigned>(ispctl::capture_format()));
    if (rc != 0) {
        ISPCTL_PRINT("Error: API_ISP_SetSensorFmt failed with %d\n", rc);
        return -1;
    }
    ISPCTL_PRINT("API_ISP_SetSensorFmt g_isp_format = 0x%x \n", ispctl::capture_format());

    rc = API_ISP_Init();
    if (rc != 0) {
        ISPCTL_PRINT("Error: API_ISP_Init failed with %d\n", rc);
        return -1;
    }
    ISPCTL_PRINTLN("API_ISP_Init successful ");

    if (load_param_file(param_size) != 0 || call.exit_requested()) return -1;

    rc = ispctl::update_sensor_intt_max();
    if (rc != 0) {
        ISPCTL_PRINT("Error: FHEX_UpdateSensorInttMax failed with %d\n", rc);
        return -1;
    }
    ISPCTL_PRINTLN("FHEX_UpdateSensorInttMax successful ");
    if (call.exit_requested()) return -1;  // before any thread starts

    rc = gIspLifecycle.start_run_loop();
    if (rc != 0) {
        ISPCTL_PRINT("%s %d errno %s\n", __func__, __LINE__, std::strerror(rc));
        return -1;
    }
    rc = gIspLifecycle.start_adaptive_worker(ispctl::adaptive::isp_DynamicLoadHEXProc);
    if (rc != 0) {
        // The run loop keeps running; Exit stops it.
        ISPCTL_PRINT("%s %d errno %s\n", __func__, __LINE__, std::strerror(rc));
        return -1;
    }

    ISPCTL_PRINTLN("QV_ISP_Initshide  successful ");
    return 0;
}

ISPCTL_EXPORT int QV_ISP_Exit(void) ISPCTL_EXCLUDES(ispctl::gIspLifecycle.mutex()) {
    using namespace ispctl;
    ISPCTL_TRACE("%s %d\n");
    if (gIspLifecycle.inherited_from_parent()) {
        LogTrace("%s %d in a forked child: the module's threads and the SDK are the parent's, "
                 "nothing stopped\n",
                 __func__, __LINE__);
        return 0;
    }
    // From a host callback inside Init, Start or Exit on this thread: that call carries it out
    // before it returns.
    if (gIspLifecycle.request_exit_of_own_call()) return 0;
    // An Exit beside an Init or a Start waits for it, then stops what it started. Called from a
    // module thread that another Exit is already stopping, it leaves the work to that Exit. An
    // Exit called back from inside a setter does not count as that setter meanwhile.
    const Gate::Pause pause(gIspLifecycle.setters());
    if (gIspLifecycle.lock(__func__)) {
        gIspLifecycle.request_exit_of_own_call();
        gIspLifecycle.unlock();  // carries the Exit out, once, before it lets go
    }
    return 0;
}
