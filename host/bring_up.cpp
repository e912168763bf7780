// Bring-up and shutdown of the sensor and the ISP (QV_ISP_Init, QV_ISP_Exit): the module's
// composition root, which starts and stops its threads; and the sensor descriptor handed to the SDK.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adaptive/param_sets.h"
#include "common/log.h"
#include "common/worker.h"
#include "host/capture_format.h"
#include "ispctl/ispctl.h"
#include "picture/effect_values.h"
#include "pipeline/capture_state.h"
#include "pipeline/param_memory.h"
#include "pipeline/run_loop.h"
#include "pipeline/watcher.h"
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

// The run loop's stop flag (its address is the thread's argument) and the run-loop thread.
constinit std::atomic<int> gIspProcStop{0};
constinit ispctl::Worker gIspProcThread{gIspProcStop};

// The adaptive parameter-set worker's stop flag (its address is the thread's argument) and thread.
constinit std::atomic<int> gIspHexProcStop{0};
constinit ispctl::Worker gIspHexProcThread{gIspHexProcStop};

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
    (void)std::fread(buffer, size, 1, file);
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

ISPCTL_EXPORT int QV_ISP_Init(void) {
    if (gIspProcThread.running()) {
        ISPCTL_TRACE("%s %d isp_proc is already running\n");
        return -1;
    }
    const void *sys_info = GetSysInfo();
    if (sys_info == nullptr) {
        ISPCTL_TRACE("%s %d NULL == pSysInfo\n");
        return -1;
    }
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

    if (load_param_file(param_size) != 0) return -1;

    rc = ispctl::update_sensor_intt_max();
    if (rc != 0) {
        ISPCTL_PRINT("Error: FHEX_UpdateSensorInttMax failed with %d\n", rc);
        return -1;
    }
    ISPCTL_PRINTLN("FHEX_UpdateSensorInttMax successful ");

    rc = gIspProcThread.start(ispctl::isp_proc, &gIspProcStop);
    if (rc != 0) {
        ISPCTL_PRINT("%s %d errno %s\n", __func__, __LINE__, std::strerror(rc));
        return -1;
    }
    rc = gIspHexProcThread.start(ispctl::adaptive::isp_DynamicLoadHEXProc, &gIspHexProcStop);
    if (rc != 0) {
        // The run loop keeps running; Exit stops it.
        ISPCTL_PRINT("%s %d errno %s\n", __func__, __LINE__, std::strerror(rc));
        return -1;
    }

    ISPCTL_PRINTLN("QV_ISP_Initshide  successful ");
    return 0;
}

ISPCTL_EXPORT int QV_ISP_Exit(void) {
    ISPCTL_TRACE("%s %d\n");
    // Every module thread ends before the SDK is shut down, so that none calls the SDK, the
    // sensor driver or the host after Exit. The adaptive worker and the settings watcher are
    // stopped here, before the run loop; the run loop calls API_ISP_Exit itself as it leaves.
    ispctl::stop_watcher();
    gIspHexProcThread.stop_and_join();
    gIspProcThread.stop_and_join();
    API_ISP_Exit();
    return 0;
}
