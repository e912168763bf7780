/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* What a test harness may do around the sample host's session, when one is linked in (the
 * simulator's, sim_harness.c): prepare the platform before the module is loaded, and report on
 * it after the module is unloaded. Weak: without a harness the host runs as on the camera. */
#ifndef SAMPLE_HOST_HARNESS_H
#define SAMPLE_HOST_HARNESS_H

/* 0 to go on; anything else stops the host before it loads the module. */
int sample_platform_prepare(void) __attribute__((weak));
/* 0 when the platform saw what the harness expected. */
int sample_platform_report(void) __attribute__((weak));

#endif
