/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* The sample host's harness on the simulated platform (libispsim.so, package libispctl-sim),
 * linked into the builds that run against it: before the session it writes the simulator's sample
 * parameter file into a scratch folder and points the module there, with its parameter-set log
 * (a packaged module reads /opt/app/lib/jxk05_mipi_attr.hex and appends to /tmp/hex_version_log),
 * gives every ISP step 1 ms and scripts a failure of the first one (the run loop rides over a
 * failed step); after it, it reports what the module did and fails unless the module was brought
 * up once and stepped, and used no simulator default for a host service. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <ispctl/ispsim.h>

#include "harness.h"

static char g_folder[64];
static char g_param_file[96];
static char g_hex_log[96];

int sample_platform_prepare(void) {
    strcpy(g_folder, "/tmp/sample-host-XXXXXX");
    if (mkdtemp(g_folder) == NULL) {
        perror("[sim] mkdtemp");
        return -1;
    }
    snprintf(g_param_file, sizeof g_param_file, "%s/jxk05_mipi_attr.hex", g_folder);
    snprintf(g_hex_log, sizeof g_hex_log, "%s/hex_version_log", g_folder);
    static const int failed_steps[] = {-1};
    if (ispsim_write_sample_param_file(g_param_file) != 0 ||
        ispsim_set_param_file(g_param_file) != 0 || ispsim_set_hex_log(g_hex_log) != 0 ||
        ispsim_script("API_ISP_Run", failed_steps, sizeof failed_steps / sizeof failed_steps[0]) !=
            0) {
        fprintf(stderr, "[sim] cannot set up the simulated platform in %s\n", g_folder);
        return -1;
    }
    ispsim_set_step_time_us(1000);
    printf("[sim] parameter file and log in %s\n", g_folder);
    return 0;
}

int sample_platform_report(void) {
    printf("[sim] API_ISP_Init %lld, API_ISP_Run %lld, API_ISP_Exit %lld calls\n",
           ispsim_call_count("API_ISP_Init"), ispsim_call_count("API_ISP_Run"),
           ispsim_call_count("API_ISP_Exit"));
    const char *defaults[32];
    const size_t used = ispsim_host_defaults_used(defaults, sizeof defaults / sizeof defaults[0]);
    for (size_t i = 0; i < used && i < sizeof defaults / sizeof defaults[0]; ++i)
        fprintf(stderr, "[sim] the module used the simulator's default %s, not this host's\n",
                defaults[i]);
    unlink(g_param_file);
    unlink(g_hex_log);
    rmdir(g_folder);
    return used == 0 && ispsim_call_count("API_ISP_Init") == 1 &&
                   ispsim_call_count("API_ISP_Run") > 0
               ? 0
               : -1;
}
