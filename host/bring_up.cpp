// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Bring-up and shutdown of the sensor and the ISP (QV_ISP_Init, QV_ISP_Exit): the module's
// composition root, which starts and stops its threads; and the sensor descriptor handed to the SDK.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

#include "adaptive/param_sets.h"
#include "common/log.h"
#include "common/worker.h"
#include "host/capture_format.h"
#include "ispctl/ispctl.h"
#include "picture/effect_values.h"
#include "pipeline/capture_state.h"
#include "pipeline/lifecycle.h"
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
constexpr unsigned kLifecyclePollUs = 1000;
constexpr char kAlreadyRunning[] = "%s %d isp_proc is already running\n";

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
    // A short file is read as far as it goes; a read error (a directory, a failing device) fails
    // the bring-up as a file that cannot be opened does.
    (void)std::fread(buffer, size, 1, file);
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

// Set while an Init runs: a second Init beside it fails at once instead of waiting its turn.
constinit std::atomic<bool> gIspInitBusy{false};

// The lifecycle call the calling thread is inside, if any (its hold on the lifecycle lock).
__thread ispctl::LifecycleHold *gOwnHold __attribute__((tls_model("initial-exec"))) = nullptr;

// Set in a child forked while the module was up or being brought up in the parent.
constinit std::atomic<bool> gIspInherited{false};

// QV_ISP_Init's hold on the lifecycle. Refuses an Init inside another lifecycle call on the same
// thread, beside another Init, on a module thread, or while the run loop runs. Otherwise holds
// the lifecycle lock, with the run phase "bringing up", until the Init returns, and then records
// whether a run loop was started.
class InitCall {
public:
    InitCall(const char *function, int line) ISPCTL_NO_THREAD_SAFETY_ANALYSIS {
        using namespace ispctl;
        if (lifecycle_call_refused(function, line)) return;
        if (gIspInitBusy.exchange(true)) {
            LogTrace(kAlreadyRunning, function, line);
            return;
        }
        owns_busy_ = true;
        if (own_worker() != nullptr) {
            // A module thread cannot start the threads that would replace it.
            if (gIspProcThread.running())
                LogTrace(kAlreadyRunning, function, line);
            else
                LogTrace("%s %d called on a module thread: refused\n", function, line);
            return;
        }
        hold_.take(function);
        if (gIspProcThread.running()) {
            LogTrace(kAlreadyRunning, function, line);
            return;
        }
        gIspRunPhase.store(RunPhase::kBringingUp);
        wait_for_setters();  // none reads what the bring-up writes
        lifecycle_coming_up();
        proceed_ = true;
    }
    ~InitCall() ISPCTL_NO_THREAD_SAFETY_ANALYSIS {
        using namespace ispctl;
        if (proceed_)
            gIspRunPhase.store(gIspProcThread.running() ? RunPhase::kUp : RunPhase::kDown);
        hold_.release();  // carries out an Exit asked for from a host callback meanwhile
        if (owns_busy_) gIspInitBusy.store(false);
    }
    InitCall(const InitCall &) = delete;
    InitCall &operator=(const InitCall &) = delete;
    bool proceed() const { return proceed_; }
    // An Exit asked for from a host callback on this thread during the bring-up: the bring-up goes
    // no further, and the Init returns -1 once the Exit has been carried out.
    bool exit_requested() const { return hold_.exit_requested(); }

private:
    const ispctl::SetterPause pause_;  // an Init called back from inside a setter
    ispctl::LifecycleHold hold_;
    bool owns_busy_ = false;
    bool proceed_ = false;
};

// Every module thread ends before the SDK is shut down, so that none calls the SDK, the sensor
// driver or the host afterwards. The adaptive worker and the settings watcher are stopped first;
// the run loop calls API_ISP_Exit itself as it leaves. A setter called from now on returns at
// once, and the next run loop sets the run flags afresh.
void stop_workers() ISPCTL_REQUIRES(ispctl::gIspLifecycleMutex) {
    ispctl::gIspRunPhase.store(ispctl::RunPhase::kDown);
    ispctl::stop_watcher();
    gIspHexProcThread.stop_and_join();
    gIspProcThread.stop_and_join();
    ispctl::clear_run_flags();
}

// What Exit does: every module thread stopped, then the SDK shut down.
void stop_module() ISPCTL_REQUIRES(ispctl::gIspLifecycleMutex) {
    stop_workers();
    API_ISP_Exit();
    ispctl::lifecycle_gone_down();
}

bool module_threads_running() {
    return gIspProcThread.running() || gIspHexProcThread.running() || ispctl::watcher_running();
}

// The host unloads the module without Exit: its threads must not outlive its code.
__attribute__((destructor)) void stop_workers_on_unload() ISPCTL_NO_THREAD_SAFETY_ANALYSIS {
    using namespace ispctl;
    if (!module_threads_running()) return;
    ISPCTL_TRACE("%s %d module unloaded without QV_ISP_Exit: stopping its threads\n");
    // Unloaded (or exit() called) from a host callback inside a lifecycle call: the lock is this
    // thread's already.
    if (own_lifecycle_hold() != nullptr) {
        stop_workers();
        return;
    }
    if (!lock_lifecycle()) return;
    stop_workers();
    gIspLifecycleMutex.unlock();
}

// In a forked child the module's threads are the parent's and do not exist: none is ever joined
// or signalled there, locks and counts that the parent's other threads held are let go, and a
// module that was up (or coming up) stays the parent's: no run loop is coming in the child.
void forget_parent_threads() {
    using namespace ispctl;
    const RunPhase phase = gIspRunPhase.load();
    const bool up =
        module_threads_running() || phase == RunPhase::kUp || phase == RunPhase::kBringingUp;
    gIspProcThread.forget_in_child();
    gIspHexProcThread.forget_in_child();
    forget_watcher_in_child();
    forget_other_setters();
    gIspMutex.reset_in_child();
    if (gOwnHold == nullptr) {
        // The forking thread is in no lifecycle call: any holder of the lock, or Init in
        // progress, was another thread.
        gIspLifecycleMutex.reset_in_child();
        gIspInitBusy.store(false);
    }
    if (up) {
        gIspInherited.store(true);
        gIspRunPhase.store(RunPhase::kDown);
    }
}

__attribute__((constructor)) void watch_for_fork() {
    pthread_atfork(nullptr, nullptr, forget_parent_threads);
}

}  // namespace

namespace ispctl {

constinit Mutex gIspLifecycleMutex;

Worker *own_worker() {
    if (gIspProcThread.on_this_thread()) return &gIspProcThread;
    if (gIspHexProcThread.on_this_thread()) return &gIspHexProcThread;
    return watcher_on_this_thread();
}

LifecycleHold *own_lifecycle_hold() { return gOwnHold; }

bool inherited_from_parent() { return gIspInherited.load(); }

bool lifecycle_call_refused(const char *function, int line) {
    if (const LifecycleHold *own = gOwnHold) {
        LogTrace("%s %d called from inside %s on the same thread: refused\n", function, line,
                 own->call());
        return true;
    }
    if (gIspInherited.load()) {
        LogTrace("%s %d in a forked child: the module is the parent's, refused\n", function, line);
        return true;
    }
    return false;
}

bool LifecycleHold::take(const char *call) ISPCTL_NO_THREAD_SAFETY_ANALYSIS {
    if (!lock_lifecycle()) return false;
    call_ = call;
    held_ = true;
    exit_requested_ = false;
    outer_ = gOwnHold;
    gOwnHold = this;
    return true;
}

void LifecycleHold::release() ISPCTL_NO_THREAD_SAFETY_ANALYSIS {
    if (!held_) return;
    if (exit_requested_) stop_module();
    gOwnHold = outer_;
    held_ = false;
    gIspLifecycleMutex.unlock();
}

bool lock_lifecycle() ISPCTL_NO_THREAD_SAFETY_ANALYSIS {
    Worker *own = own_worker();
    if (own == nullptr) {
        gIspLifecycleMutex.lock();
        return true;
    }
    while (!gIspLifecycleMutex.try_lock()) {
        if (own->stop_requested()) return false;
        usleep(kLifecyclePollUs);
    }
    return true;
}

}  // namespace ispctl

ISPCTL_EXPORT void get_isp_sensor_info(SensorInfo **infos, int *count) {
    if (infos != nullptr) *infos = &g_sensor_infos;
    if (count != nullptr) *count = 1;
}

// An Exit asked for from a host callback during the bring-up (GetSysInfo, the parameter-set kind,
// the log lines of the integration-time patch) ends it at the next of these checks with -1; the
// Exit is carried out as the Init returns.
ISPCTL_EXPORT int QV_ISP_Init(void) {
    const InitCall call(__func__, __LINE__);
    if (!call.proceed()) return -1;
    const void *sys_info = GetSysInfo();
    if (sys_info == nullptr) {
        ISPCTL_TRACE("%s %d NULL == pSysInfo\n");
        return -1;
    }
    if (call.exit_requested()) return -1;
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
    using namespace ispctl;
    ISPCTL_TRACE("%s %d\n");
    if (inherited_from_parent()) {
        LogTrace("%s %d in a forked child: the module's threads and the SDK are the parent's, "
                 "nothing stopped\n",
                 __func__, __LINE__);
        return 0;
    }
    // From a host callback inside Init, Start or Exit on this thread: that call carries it out
    // before it returns.
    if (LifecycleHold *own = own_lifecycle_hold()) {
        own->request_exit();
        return 0;
    }
    // An Exit beside an Init or a Start waits for it, then stops what it started. Called from a
    // module thread that another Exit is already stopping, it leaves the work to that Exit.
    const SetterPause pause;
    LifecycleHold hold;
    if (hold.take(__func__)) hold.request_exit();  // carried out as the hold ends
    return 0;
}
