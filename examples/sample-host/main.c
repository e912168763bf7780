/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* A camera application in miniature: fills its SysInfo record, loads libispctl.so with dlopen,
 * takes the operations table from CreateIspDev and runs a session: Init, Start, the sync of every
 * setting, a few user changes through the table, Exit, dlclose.
 *
 *   sample_host [MODULE]      MODULE: the library to load; default "libispctl.so", found as the
 *                             dynamic loader finds it (the executable's run path, LD_LIBRARY_PATH)
 * Exit status: 0 for a good session, 1 when an operation fails, 3 when the module cannot be
 * loaded, 4 when the module did not call this host's services (it found another definition),
 * 5 when a linked test harness (harness.h) fails to prepare the platform or finds it wanting. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <ispctl/ispctl.h>

#include "harness.h"
#include "host_services.h"

typedef IspDev *(*CreateIspDevFn)(IspDev *);
typedef int (*SyncFn)(void);

/* A function from dlsym: ISO C has no conversion from an object pointer, so copy its bytes. */
static void *function_address(void *module, const char *name, void *out, size_t size) {
    void *address = dlsym(module, name);
    if (address != NULL) memcpy(out, &address, size);
    return address;
}

static int check(const char *what, int result) {
    printf("[sample] %s -> %d\n", what, result);
    return result == 0;
}

int main(int argc, char **argv) {
    const char *module_name = argc > 1 ? argv[1] : "libispctl.so";

    /* The camera's configuration before the module is loaded: 1080p, every picture setting as
     * tuned (128), automatic exposure and white balance, noise reduction in mode 3. */
    IspctlSysInfoFields *sys = host_sysinfo();
    sys->video_width = 1920;
    sys->video_height = 1080;
    sys->brightness = sys->contrast = sys->saturation = sys->sharpness = 128;
    sys->dnr_mode = 3;
    sys->dnr_2d_strength = sys->dnr_3d_strength = 128;

    if (sample_platform_prepare && sample_platform_prepare() != 0) return 5;

    void *module = dlopen(module_name, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "[sample] cannot load %s: %s\n", module_name, dlerror());
        return 3;
    }
    CreateIspDevFn create = NULL;
    SyncFn sync = NULL;
    if (!function_address(module, "CreateIspDev", &create, sizeof create) ||
        !function_address(module, "QV_SyncImageParam", &sync, sizeof sync)) {
        fprintf(stderr, "[sample] %s is not the ISP control module: %s\n", module_name, dlerror());
        return 3;
    }

    IspDev dev;
    memset(&dev, 0, sizeof dev);
    create(&dev);

    int good = check("Init", dev.Init());
    if (good) {
        good = check("Start", dev.Start());
        good = check("QV_SyncImageParam", sync()) && good;

        /* A user change as the application makes it: the record first, then get_config, then
         * the set operation of the setting. */
        sys->brightness = 160;
        good = check("get_config", dev.get_config()) && good;
        good = check("set_brightness", dev.set_brightness()) && good;

        sys->contrast = 100;
        sys->saturation = 150;
        good = check("get_config", dev.get_config()) && good;
        good = check("set_Contrast", dev.set_Contrast()) && good;
        good = check("set_Saturation", dev.set_Saturation()) && good;

        sys->exposure_mode = 1; /* manual */
        sys->exposure_gain = 200;
        sys->electronic_shutter = 4;
        good = check("get_config", dev.get_config()) && good;
        good = check("set_exposure", dev.set_exposure()) && good;
    }
    good = check("Exit", dev.Exit()) && good;
    dlclose(module);

    printf("[sample] the module called this host's GetSysInfo %u times and loaded %u sets\n",
           host_sysinfo_calls(), host_loads());
    if (host_sysinfo_calls() == 0) {
        fprintf(stderr,
                "[sample] the module never called this host's services: the executable "
                "must export them (link with -rdynamic, CMake ENABLE_EXPORTS)\n");
        return 4;
    }
    if (sample_platform_report && sample_platform_report() != 0) return 5;
    return good ? 0 : 1;
}
