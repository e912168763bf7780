// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Bring-up and shutdown of the sensor and the ISP (QV_ISP_Init, QV_ISP_Exit): the module's
// composition root, which has the lifecycle start and stop its threads; and the sensor descriptor
// handed to the SDK.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adaptive/param_sets.h"
#include "common/cancel.h"
#include "common/isp_lock.h"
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
    "jxk05_mipi",     {0, 0, 0},         Sensor_Create,   GetMirrorFlipBayerFormat,
    GetSensorAwbGain, GetSensorLtmCurve, GetDefaultParam,
};

namespace {

// ISP memory is always initialised for the sensor's full frame.
constexpr unsigned kIspMemWidth = 2592;
constexpr unsigned kIspMemHeight = 1944;
constexpr char kParamFile[] = ISPCTL_PARAM_FILE;

void choose_format(const void *sys_info) {
    using namespace ispctl::sysinfo;
    const std::uint32_t pixels =
        std::uint32_t{u16le(sys_info, kVideoWidth)} * std::uint32_t{u16le(sys_info, kVideoHeight)};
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
        ISPCTL_PRINT_AS("QV_ISP_Init", __LINE__,
                        "Error: no memory for %u bytes of ISP parameters\n", size);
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

namespace {

using ispctl::BringUp;
using ispctl::gIspLifecycle;

// Every message of the bring-up carries Init's name, whichever step prints it.
constexpr char kInit[] = "QV_ISP_Init";
#define ISPCTL_INIT_PRINT(fmt, ...) ISPCTL_PRINT_AS(kInit, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define ISPCTL_INIT_PRINTLN(fmt, ...) ISPCTL_INIT_PRINT(fmt "\n" __VA_OPT__(, ) __VA_ARGS__)

// What one step hands on to a later one.
struct BringUpRun {
    unsigned param_size = 0;  // the parameter memory's length, from API_ISP_GetBinAddr
};

// Each step below returns 0 to go on, or the result Init returns: the SDK's own code where the
// step says so, else -1. A failed step undoes nothing. An Exit asked for from a host callback
// during the bring-up (GetSysInfo, the parameter-set kind, the log lines of the integration-time
// patch) ends it at the next step that checks for it, with -1; the Exit is carried out as the Init
// returns.

// The host's record, and from it the capture format and frame rate.
int read_host_config(const BringUp &call) {
    const void *sys_info = GetSysInfo();
    if (sys_info == nullptr) {
        ISPCTL_TRACE_AS(kInit, __LINE__, "%s %d NULL == pSysInfo\n");
        return -1;
    }
    if (call.exit_requested()) return -1;
    ispctl::host::print_version_line();
    choose_format(sys_info);
    ISPCTL_INIT_PRINT("ISP_INIT_WIDTH %d  ISP_INIT_HEIGHT %d \n", kIspMemWidth, kIspMemHeight);
    return 0;
}

// ISP memory for the full frame, the circular-buffer error stop, and where the parameter memory
// lies. The first two return the SDK's code.
int init_isp_memory(BringUpRun &run) {
    int rc = API_ISP_MemInit(kIspMemWidth, kIspMemHeight);
    if (rc != 0) {
        ISPCTL_INIT_PRINT("Error: API_ISP_MemInit failed with %d\n", rc);
        return rc;
    }
    ISPCTL_INIT_PRINTLN("API_ISP_MemInit successful ");

    rc = API_ISP_EnableCircularErrStopFlow();
    if (rc != 0) {
        ISPCTL_INIT_PRINT("Error: API_ISP_EnableCircularErrStopFlow failed with %d\n", rc);
        return rc;
    }
    ISPCTL_INIT_PRINTLN("API_ISP_EnableCircularErrStopFlow successful ");

    std::uintptr_t param_base = 0;
    rc = API_ISP_GetBinAddr(&param_base, &run.param_size);
    if (rc != 0) {
        ISPCTL_INIT_PRINT("Error: API_ISP_GetBinAddr failed with %d\n", rc);
        return -1;
    }
    ISPCTL_INIT_PRINTLN("API_ISP_GetBinAddr successful ");
    return 0;
}

// The sensor driver's descriptor handed to the SDK, the sensor it reports registered, and the
// sensor brought up.
int register_sensor() {
    SensorList sensors{};
    SensorInfo *infos = nullptr;
    get_isp_sensor_info(&infos, &sensors.count);
    sensors.infos = infos;
    SensorRecord sensor{};
    int rc = FHAdv_Isp_SensorInit(&sensors, &sensor);
    if (rc < 0) {
        ISPCTL_INIT_PRINT("FHAdv_Isp_SensorInit failed: %d\n", rc);
        return -1;
    }
    ISPCTL_INIT_PRINTLN("FHAdv_Isp_SensorInit successful ");
    ISPCTL_INIT_PRINT("sensor name = %s \n", sensor.name != nullptr ? sensor.name : "(null)");

    rc = API_ISP_SensorRegCb(0, sensor.sensor);
    if (rc != 0) {
        ISPCTL_INIT_PRINT("Error: API_ISP_SensorRegCb failed with %d\n", rc);
        return -1;
    }
    ISPCTL_INIT_PRINTLN("API_ISP_SensorRegCb successful ");

    rc = API_ISP_SensorInit();
    if (rc != 0) {
        ISPCTL_INIT_PRINT("Error: API_ISP_SensorInit failed with %d\n", rc);
        return -1;
    }
    ISPCTL_INIT_PRINTLN("API_ISP_SensorInit successful ");
    return 0;
}

// The capture format chosen, then the ISP itself.
int start_isp() {
    int rc = API_ISP_SetSensorFmt(static_cast<unsigned>(ispctl::capture_format()));
    if (rc != 0) {
        ISPCTL_INIT_PRINT("Error: API_ISP_SetSensorFmt failed with %d\n", rc);
        return -1;
    }
    ISPCTL_INIT_PRINT("API_ISP_SetSensorFmt g_isp_format = 0x%x \n", ispctl::capture_format());

    rc = API_ISP_Init();
    if (rc != 0) {
        ISPCTL_INIT_PRINT("Error: API_ISP_Init failed with %d\n", rc);
        return -1;
    }
    ISPCTL_INIT_PRINTLN("API_ISP_Init successful ");
    return 0;
}

// The parameter file loaded, the baselines captured from it, parameter-set kind 0 recorded.
int load_parameters(const BringUp &call, const BringUpRun &run) {
    if (load_param_file(run.param_size) != 0 || call.exit_requested()) return -1;
    return 0;
}

// The maximum integration time patched into the parameter memory.
int patch_intt_max(const BringUp &call) {
    const int rc = ispctl::update_sensor_intt_max();
    if (rc != 0) {
        ISPCTL_INIT_PRINT("Error: FHEX_UpdateSensorInttMax failed with %d\n", rc);
        return -1;
    }
    ISPCTL_INIT_PRINTLN("FHEX_UpdateSensorInttMax successful ");
    if (call.exit_requested()) return -1;  // before any thread starts
    return 0;
}

// The run loop, then the adaptive worker.
int start_threads() ISPCTL_REQUIRES(gIspLifecycle.mutex()) {
    int rc = gIspLifecycle.start_run_loop();
    if (rc != 0) {
        ISPCTL_INIT_PRINT("%s %d errno %s\n", kInit, __LINE__, std::strerror(rc));
        return -1;
    }
    rc = gIspLifecycle.start_adaptive_worker(ispctl::adaptive::isp_DynamicLoadHEXProc);
    if (rc != 0) {
        // The run loop keeps running; Exit stops it.
        ISPCTL_INIT_PRINT("%s %d errno %s\n", kInit, __LINE__, std::strerror(rc));
        return -1;
    }
    return 0;
}

}  // namespace

// The bring-up, step by step, under its turn and the lifecycle lock. Neither a cancel request nor
// a host callback from inside the ISP step stops it halfway.
ISPCTL_EXPORT int QV_ISP_Init(void) ISPCTL_EXCLUDES(ispctl::gIspLifecycle.mutex()) {
    using namespace ispctl;
    const CancelHold cancel_hold;  // first: acted on once Init has returned
    if (refuse_inside_isp_step(__func__, __LINE__)) return -1;
    // An Init called back from inside a setter does not count as that setter meanwhile.
    const Gate::Pause pause(gIspLifecycle.setters());
    const InitTurn turn(__func__, __LINE__);
    if (!turn.taken()) return -1;
    const BringUp call(__func__, __LINE__);
    if (!call.proceed()) return -1;

    BringUpRun run;
    if (const int rc = read_host_config(call); rc != 0) return rc;
    if (const int rc = init_isp_memory(run); rc != 0) return rc;
    if (const int rc = register_sensor(); rc != 0) return rc;
    if (const int rc = start_isp(); rc != 0) return rc;
    if (const int rc = load_parameters(call, run); rc != 0) return rc;
    if (const int rc = patch_intt_max(call); rc != 0) return rc;
    if (const int rc = start_threads(); rc != 0) return rc;

    ISPCTL_PRINTLN("QV_ISP_Initshide  successful ");
    return 0;
}

ISPCTL_EXPORT int QV_ISP_Exit(void) ISPCTL_EXCLUDES(ispctl::gIspLifecycle.mutex()) {
    using namespace ispctl;
    const CancelHold cancel_hold;  // first: acted on once Exit has returned
    ISPCTL_TRACE("%s %d\n");
    // From inside the ISP step the run loop that Exit joins is this very thread, mid-step, and
    // the threads that wait for its ISP lock could not be joined either.
    if (refuse_inside_isp_step(__func__, __LINE__)) return -1;
    if (gIspLifecycle.inherited_from_parent()) {
        LogTrace(
            "%s %d in a forked child: the module's threads and the SDK are the parent's, "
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
